import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HEARTBEAT_MS, startHeartbeat } from '../src/core/heartbeat';

const NATIVE = { token: 'feedc0de', version: '1.8.3', port: 7300 };

describe('heartbeat', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('pings at once and then every 10 s, with the token in header and query', async () => {
    const fetchMock = vi.fn(async () => new Response('{"ok":true}'));
    vi.stubGlobal('fetch', fetchMock);
    const stop = startHeartbeat(NATIVE);
    expect(HEARTBEAT_MS).toBe(10_000);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('/api/ping?t=feedc0de');
    expect(init.method).toBe('POST');
    expect(new Headers(init.headers).get('X-IC7-Token')).toBe('feedc0de');

    await vi.advanceTimersByTimeAsync(HEARTBEAT_MS * 3);
    expect(fetchMock).toHaveBeenCalledTimes(4);
    stop();
    await vi.advanceTimersByTimeAsync(HEARTBEAT_MS * 3);
    expect(fetchMock).toHaveBeenCalledTimes(4);
  });

  it('ignores failures and keeps going', async () => {
    const fetchMock = vi.fn(() => Promise.reject(new TypeError('Failed to fetch')));
    vi.stubGlobal('fetch', fetchMock);
    const stop = startHeartbeat(NATIVE, 1000);
    await vi.advanceTimersByTimeAsync(2000);
    expect(fetchMock).toHaveBeenCalledTimes(3);
    stop();
  });

  it('does not stack pings while one is still waiting', async () => {
    let answer: (r: Response) => void = () => undefined;
    const fetchMock = vi.fn(() => new Promise<Response>((res) => (answer = res)));
    vi.stubGlobal('fetch', fetchMock);
    const stop = startHeartbeat(NATIVE, 1000);
    await vi.advanceTimersByTimeAsync(5000);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    answer(new Response('{"ok":true}'));
    await vi.advanceTimersByTimeAsync(1000);
    expect(fetchMock).toHaveBeenCalledTimes(2);
    stop();
  });
});
