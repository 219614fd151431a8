import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const NATIVE = { token: '0123456789abcdef0123456789abcdef', version: '1.8.3', port: 7300 };

type Api = typeof import('../src/core/api');

async function loadApi(native: Ic7Native | undefined): Promise<Api> {
  vi.resetModules();
  vi.stubGlobal('window', { IC7_NATIVE: native });
  return import('../src/core/api');
}

function jsonResponse(body: unknown, status = 200): Response {
  return new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
}

describe('napi', () => {
  let fetchMock: ReturnType<typeof vi.fn>;

  beforeEach(() => {
    fetchMock = vi.fn(async () => jsonResponse({ ok: true }));
    vi.stubGlobal('fetch', fetchMock);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  const t = `t=${NATIVE.token}`;
  it.each([
    { name: 'GET', path: '/api/x', body: undefined, url: `/api/x?${t}`, method: 'GET', type: undefined, sent: undefined },
    { name: 'GET with a query', path: '/api/x?a=1&b=2', body: undefined, url: `/api/x?a=1&b=2&${t}`, method: 'GET', type: undefined, sent: undefined },
    { name: 'POST text', path: '/api/cmd', body: 'FE FE 94 E0 03 FD', url: `/api/cmd?${t}`, method: 'POST', type: 'text/plain', sent: 'FE FE 94 E0 03 FD' },
    { name: 'POST empty text', path: '/api/cmd', body: '', url: `/api/cmd?${t}`, method: 'POST', type: 'text/plain', sent: '' },
    { name: 'POST object', path: '/api/set?x=1', body: { f: 14074000, mode: 'FT8' }, url: `/api/set?x=1&${t}`, method: 'POST', type: 'application/json', sent: '{"f":14074000,"mode":"FT8"}' },
    { name: 'POST null', path: '/api/set', body: null, url: `/api/set?${t}`, method: 'POST', type: 'application/json', sent: 'null' },
  ])('$name', async ({ path, body, url, method, type, sent }) => {
    const api = await loadApi(NATIVE);
    expect(await api.napi(path, body)).toEqual({ ok: true });
    expect(fetchMock).toHaveBeenCalledTimes(1);
    const [calledUrl, init] = fetchMock.mock.calls[0] as [string, RequestInit];
    expect(calledUrl).toBe(url);
    expect(init.method).toBe(method);
    const headers = new Headers(init.headers);
    expect(headers.get('X-IC7-Token')).toBe(NATIVE.token);
    if (type === undefined) expect(headers.has('Content-Type')).toBe(false);
    else expect(headers.get('Content-Type')).toBe(type);
    expect(init.body).toBe(sent);
  });

  it('encodes the token in the query', async () => {
    const api = await loadApi({ ...NATIVE, token: 'a b+c&d' });
    await api.napi('/api/x');
    expect(fetchMock.mock.calls[0]?.[0]).toBe('/api/x?t=a%20b%2Bc%26d');
  });

  it('returns the reply whatever the HTTP status', async () => {
    fetchMock.mockResolvedValueOnce(jsonResponse({ ok: false, error: 'token errato' }, 403));
    const api = await loadApi(NATIVE);
    expect(await api.napi('/api/x')).toEqual({ ok: false, error: 'token errato' });
  });

  it.each([
    { name: 'network failure', reply: () => Promise.reject(new TypeError('Failed to fetch')), error: 'Programma non raggiungibile' },
    { name: 'not JSON', reply: async () => new Response('<html>oops</html>', { status: 500 }), error: 'Risposta non valida dal programma' },
    { name: 'empty body', reply: async () => new Response('', { status: 200 }), error: 'Risposta non valida dal programma' },
    { name: 'JSON but not an object', reply: async () => jsonResponse([1, 2]), error: 'Risposta non valida dal programma' },
    { name: 'JSON null', reply: async () => jsonResponse(null), error: 'Risposta non valida dal programma' },
  ])('$name resolves to ok:false', async ({ reply, error }) => {
    fetchMock.mockImplementationOnce(reply);
    const api = await loadApi(NATIVE);
    await expect(api.napi('/api/x', { a: 1 })).resolves.toEqual({ ok: false, error });
  });

  it('does not call out without the program', async () => {
    const api = await loadApi(undefined);
    expect(api.NATIVE).toBeNull();
    const r = await api.napi('/api/x');
    expect(r.ok).toBe(false);
    expect(typeof r.error).toBe('string');
    expect(fetchMock).not.toHaveBeenCalled();
  });
});
