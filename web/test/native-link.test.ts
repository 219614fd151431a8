// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshModules, loadMarkup, logLines, logTexts, pill, toasts } from './support/page';

type Mods = Awaited<ReturnType<typeof freshModules>>;
let m: Mods;
let events: typeof import('../src/core/events');
let replies: Record<string, unknown>;
let fetchMock: ReturnType<typeof vi.fn>;

const calls = () =>
  fetchMock.mock.calls.map(([url, init]) => ({
    path: new URL(String(url), 'http://127.0.0.1').pathname,
    body: (init as RequestInit).body as string | undefined,
  }));
const txLines = () => calls().filter((c) => c.path === '/api/tx').flatMap((c) => String(c.body).split('\n'));
const click = (id: string) => (document.getElementById(id) as HTMLButtonElement).click();

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  loadMarkup();
  replies = {
    '/api/ports': { ports: [{ port: '/dev/ttyUSB0', name: 'IC-7300 (ttyUSB0)', icom: true }, { port: '/dev/ttyS0', name: 'ttyS0', icom: false }] },
    '/api/connect': { ok: true, port: '/dev/ttyUSB0', baud: 115200, addr: '94' },
    '/api/tx': { ok: true, sent: 1 },
    '/api/disconnect': { ok: true },
    '/api/power': { ok: true },
  };
  fetchMock = vi.fn(async (url: string) => {
    const path = new URL(url, 'http://127.0.0.1').pathname;
    return new Response(JSON.stringify(replies[path] ?? { ok: false, error: 'unknown' }));
  });
  vi.stubGlobal('fetch', fetchMock);
  m = await freshModules(true);
  events = await import('../src/core/events');
  m.panel.initPanel();
  await vi.advanceTimersByTimeAsync(0);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('page start in the program', () => {
  it('lists the ports, switches transmit on once, and says it is ready', () => {
    const sel = document.getElementById('port') as HTMLSelectElement;
    expect(sel.hidden).toBe(false);
    expect([...sel.options].map((o) => [o.value, o.text])).toEqual([
      ['auto', 'Porta: automatica'],
      ['LAN', '🌐 Rete: configura in Impostazioni'],
      ['/dev/ttyUSB0', 'IC-7300 (ttyUSB0)  ← radio'],
      ['/dev/ttyS0', 'ttyS0'],
    ]);
    expect(sel.value).toBe('auto');
    expect(m.SET).toMatchObject({ readRadio: true, txEnabled: true, txEnabledApp: true });
    expect(logTexts()).toContain('Pannello pronto. Premi «Connetti radio» e scegli la porta USB della radio.');
    expect((document.getElementById('disconnect') as HTMLButtonElement).disabled).toBe(true);
    expect((document.getElementById('pwr-off') as HTMLButtonElement).disabled).toBe(true);
    expect((document.querySelector('[data-mode]') as HTMLButtonElement).disabled).toBe(true);
  });

  it('keeps the chosen port when the list is refreshed, and logs a failed listing', async () => {
    const sel = document.getElementById('port') as HTMLSelectElement;
    sel.value = '/dev/ttyS0';
    sel.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(0);
    expect(sel.value).toBe('/dev/ttyS0');
    replies['/api/ports'] = { ports: [] };
    sel.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(0);
    expect(sel.value).toBe('auto');
    replies['/api/ports'] = { ok: false, error: 'boom' };
    sel.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(0);
    expect(logLines()).toContainEqual(['err', 'Elenco porte non disponibile: boom']);
  });
});

describe('connect through the program', () => {
  it('connects, shows the radio, reads everything in one request, then polls', async () => {
    click('connect');
    expect(pill()).toEqual({ cls: 'pill warn', text: 'Ricerca radio…' });
    events.dispatch('status', '{"msg":"Ricerca radio su /dev/ttyUSB0 a 115200 baud…"}');
    expect(pill().text).toBe('Ricerca radio su /dev/ttyUSB0 a 115200 baud…');
    events.dispatch('status', '{"msg":"La radio non risponde su COM3: provo ad accenderla"}');
    expect(pill().text).toBe('La radio non risponde su COM3: provo ad accenderla…');
    await vi.advanceTimersByTimeAsync(60);

    const connectCall = calls().find((c) => c.path === '/api/connect');
    expect(JSON.parse(String(connectCall?.body))).toEqual({ port: 'auto', baud: 115200, addr: 'auto', model: 'ic7300' });
    expect(m.S).toMatchObject({ connected: true, addr: 0x94, addrConfirmed: true, connecting: false });
    expect(pill()).toEqual({ cls: 'pill on', text: 'Connesso · /dev/ttyUSB0' });
    expect(document.getElementById('radio-id')?.textContent).toBe('IC-7300 · 94h');
    expect(logTexts()).toContain('Korvane v1.8.3 · collegato a /dev/ttyUSB0 (115200 baud, CI-V 94h)');
    expect((document.querySelector('[data-mode]') as HTMLButtonElement).disabled).toBe(false);
    expect((document.getElementById('pwr-off') as HTMLButtonElement).disabled).toBe(false);
    expect((document.getElementById('connect') as HTMLButtonElement).disabled).toBe(true);

    // The initial read: every READ_ALL entry, in one request.
    const txPosts = calls().filter((c) => c.path === '/api/tx');
    expect(txPosts).toHaveLength(1);
    expect(String(txPosts[0]?.body).split('\n')).toHaveLength(m.poll.READ_ALL.length);

    // Polling: one request per 120 ms tick, the S-meter every tick.
    await vi.advanceTimersByTimeAsync(m.poll.APP_POLL_MS * 2);
    const polls = calls().filter((c) => c.path === '/api/tx').slice(1);
    expect(polls.map((p) => String(p.body).split('\n'))).toEqual([['FEFE94E01502FD'], ['FEFE94E01502FD', 'FEFE94E003FD']]);
  });

  it('shows the error of a failed connect', async () => {
    replies['/api/connect'] = { ok: false, error: 'nessuna porta COM trovata: collega il cavo USB della radio' };
    click('connect');
    await vi.advanceTimersByTimeAsync(0);
    expect(m.S.connected).toBe(false);
    expect(pill()).toEqual({ cls: 'pill', text: 'Disconnesso' });
    expect(toasts()).toContain('nessuna porta COM trovata: collega il cavo USB della radio');
    expect(logLines()).toContainEqual(['err', 'nessuna porta COM trovata: collega il cavo USB della radio']);
    expect((document.getElementById('connect') as HTMLButtonElement).disabled).toBe(false);
  });

  it('tells about a radio switched on, and takes the speed and address the program found', async () => {
    m.SET.baud = 19200;
    replies['/api/connect'] = { ok: true, port: 'COM4', baud: 115200, addr: 'B6', poweredOn: true };
    click('connect');
    await vi.advanceTimersByTimeAsync(60);
    expect(m.S.addr).toBe(0xb6);
    expect(m.SET.baud).toBe(115200);
    expect(document.getElementById('radio-id')?.textContent).toBe('IC-7300MK2 · B6h');
    expect(toasts()).toContain('La radio era spenta: accesa automaticamente da COM4');
    expect(logTexts()).toContain('Radio accesa automaticamente');
    expect(txLines()[0]).toBe('FEFEB6E003FD');
  });

  it('asks for the network settings before a network connect', async () => {
    const sel = document.getElementById('port') as HTMLSelectElement;
    sel.value = 'LAN';
    click('connect');
    await vi.advanceTimersByTimeAsync(0);
    expect(calls().some((c) => c.path === '/api/connect')).toBe(false);
    expect(toasts()).toContain('Imposta indirizzo, utente e password della radio in Impostazioni');
    expect(pill().text).toBe('Disconnesso');
    expect(m.SET.port).toBe('LAN');
  });

  it('sends the network settings and the Hamlib settings where they apply', async () => {
    m.SET.lan = { host: '192.168.1.20', port: 50001, user: 'op', pass: 'pw' };
    (document.getElementById('port') as HTMLSelectElement).value = 'LAN';
    replies['/api/connect'] = { ok: true, port: 'rete · 192.168.1.20', baud: 115200, addr: '94', lan: true };
    click('connect');
    await vi.advanceTimersByTimeAsync(60);
    const body = JSON.parse(String(calls().find((c) => c.path === '/api/connect')?.body));
    expect(body).toMatchObject({ port: 'LAN', lan: { host: '192.168.1.20', port: 50001, user: 'op', pass: 'pw' } });
    expect(body.hamlib).toBeUndefined();
    expect(m.S.lan).toBe(true);
  });
});

describe('link state from the program', () => {
  const connectNow = async () => {
    click('connect');
    await vi.advanceTimersByTimeAsync(60);
    expect(m.S.connected).toBe(true);
  };

  it('a "state" saying the link is gone tears it down and tells the operator', async () => {
    await connectNow();
    events.dispatch('state', '{"connected":false,"version":"1.8.3"}');
    expect(m.S.connected).toBe(false);
    expect(pill()).toEqual({ cls: 'pill', text: 'Radio scollegata' });
    expect(toasts()).toContain('Collegamento con la radio perso');
    expect(document.getElementById('radio-id')?.textContent).toBe('—');
    expect(m.poll.polling()).toBe(false);
    const before = calls().length;
    await vi.advanceTimersByTimeAsync(1000);
    expect(calls().length).toBe(before);
  });

  it('"f" events are frames for handleFrame', async () => {
    await connectNow();
    events.dispatch('f', 'fefee094030000101400fd');
    expect(m.S.freq).toBe(14_100_000);
  });

  it('disconnect leaves the air and the scope first', async () => {
    await connectNow();
    m.S.tx = true;
    m.S.scopeOn = true;
    const n = calls().length;
    click('disconnect');
    await vi.advanceTimersByTimeAsync(200);
    const after = calls().slice(n).filter((c) => c.path !== '/api/tx' || !String(c.body).includes('1502'));
    expect(after.map((c) => [c.path, c.body])).toEqual([
      ['/api/tx', 'FEFE94E01C0000FD\nFEFE94E0271100FD'],
      ['/api/disconnect', '{}'],
    ]);
    // The program's own "state" after our disconnect changes nothing more.
    events.dispatch('state', '{"connected":false}');
    expect(toasts()).not.toContain('Collegamento con la radio perso');
    expect(pill()).toEqual({ cls: 'pill', text: 'Disconnesso' });
    expect(m.S).toMatchObject({ connected: false, tx: false, scopeOn: false });
  });
});

describe('power buttons in the program', () => {
  it('on while disconnected connects (the program switches the radio on)', async () => {
    click('pwr-on');
    await vi.advanceTimersByTimeAsync(60);
    expect(toasts()).toContain('Accensione della radio dalla porta USB…');
    expect(calls().some((c) => c.path === '/api/connect')).toBe(true);
    expect(calls().some((c) => c.path === '/api/power')).toBe(false);
  });

  it('off asks first, then posts the request', async () => {
    click('connect');
    await vi.advanceTimersByTimeAsync(60);
    const confirm = vi.fn(() => false);
    vi.stubGlobal('confirm', confirm);
    click('pwr-off');
    await vi.advanceTimersByTimeAsync(0);
    expect(confirm).toHaveBeenCalledWith('Spegnere la radio? Si potrà riaccendere da qui se la radio resta alimentata e collegata via USB.');
    expect(calls().some((c) => c.path === '/api/power')).toBe(false);

    confirm.mockReturnValue(true);
    click('pwr-off');
    await vi.advanceTimersByTimeAsync(0);
    const req = calls().find((c) => c.path === '/api/power');
    expect(JSON.parse(String(req?.body))).toEqual({ on: false, port: 'auto', baud: 115200, model: 'ic7300' });
    expect(toasts()).toContain('Radio spenta');
    expect(m.S.radioOff).toBe(true);

    replies['/api/power'] = { ok: false, error: 'coda di invio piena' };
    click('pwr-on');
    await vi.advanceTimersByTimeAsync(0);
    expect(toasts()).toContain('Accensione non riuscito: coda di invio piena');
  });
});
