// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeSerialPort } from './support/fake-serial';
import { freshModules, loadMarkup, logLines, pill } from './support/page';

type Mods = Awaited<ReturnType<typeof freshModules>>;

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('browser send queue', () => {
  let m: Mods;
  let port: FakeSerialPort;

  beforeEach(async () => {
    vi.useFakeTimers();
    loadMarkup();
    m = await freshModules(false);
    port = new FakeSerialPort();
    await port.open({ baudRate: 115200 });
    m.S.writer = port.writable?.getWriter() ?? null;
    m.S.connected = true;
  });

  const written = (): string[] => port.frames().map((f) => f.map((b) => b.toString(16).padStart(2, '0')).join(''));

  it('sends nothing without a port', async () => {
    m.S.writer = null;
    await expect(m.civ.civ([0x03])).resolves.toBe(false);
  });

  it('writes one frame at a time, 15 ms apart, and logs them unless quiet', async () => {
    const a = m.civ.civ([0x03]);
    const b = m.civ.civ([0x15, 0x02], { quiet: true });
    const c = m.civ.civ([0x19, 0x00], { addr: 0xb6 });
    await vi.advanceTimersByTimeAsync(0);
    expect(written()).toEqual(['fefe94e003fd']);
    await vi.advanceTimersByTimeAsync(m.civ.WRITE_GAP_MS);
    expect(written()).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(m.civ.WRITE_GAP_MS);
    expect(await Promise.all([a, b, c])).toEqual([true, true, true]);
    expect(written()).toEqual(['fefe94e003fd', 'fefe94e01502fd', 'fefeb6e01900fd']);
    expect(logLines().filter(([k]) => k === 'tx')).toEqual([
      ['tx', 'TX FE FE 94 E0 03 FD'],
      ['tx', 'TX FE FE B6 E0 19 00 FD'],
    ]);
  });

  it('refuses quiet commands once 3 wait and any command once 30 wait', async () => {
    port.hangWrites = true;
    void m.civ.civ([0x03]); // taken by the writer, hanging
    await vi.advanceTimersByTimeAsync(0);
    const queued = [m.civ.civ([0x04]), m.civ.civ([0x04]), m.civ.civ([0x04])];
    await expect(m.civ.civ([0x15, 0x02], { quiet: true })).resolves.toBe(false);
    for (let i = 3; i < m.civ.TX_MAX; i++) queued.push(m.civ.civ([0x04]));
    expect(m.civ.txq).toHaveLength(m.civ.TX_MAX);
    await expect(m.civ.civ([0x05, 0, 0, 0, 0, 0])).resolves.toBe(false);
    m.civ.clearTx();
    expect(await Promise.all(queued)).toEqual(new Array(m.civ.TX_MAX).fill(false));
  });

  it('stalls on a write that does not complete, and resumes when that write does', async () => {
    port.hangWrites = true;
    const first = m.civ.civ([0x03]);
    await vi.advanceTimersByTimeAsync(m.civ.STALL_MS - 1);
    expect(m.S.stalled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(first).resolves.toBe(false);
    expect(m.S.stalled).toBe(true);
    expect(pill()).toEqual({ cls: 'pill warn', text: 'Porta ferma · controlla COM e radio' });
    expect(logLines()).toContainEqual(['err', 'La porta non accetta dati (scrittura ferma). Invio sospeso.']);

    await expect(m.civ.civ([0x15, 0x02], { quiet: true })).resolves.toBe(false);
    const held = m.civ.civ([0x04]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(port.written).toHaveLength(0); // nothing else went out meanwhile

    port.release();
    await vi.advanceTimersByTimeAsync(m.civ.WRITE_GAP_MS);
    await expect(held).resolves.toBe(true);
    expect(m.S.stalled).toBe(false);
    expect(logLines()).toContainEqual(['info', 'La porta ha ripreso ad accettare dati']);
    expect(written()).toEqual(['fefe94e003fd', 'fefe94e004fd']);
  });

  it('answers false when a write fails', async () => {
    port.closed = true;
    const r = m.civ.civ([0x03]);
    await vi.advanceTimersByTimeAsync(m.civ.WRITE_GAP_MS);
    await expect(r).resolves.toBe(false);
    expect(logLines()).toContainEqual(['err', 'Scrittura seriale non riuscita']);
  });

  it('flushTx waits for the queue to drain, but not past its limit or a stall', async () => {
    for (let i = 0; i < 5; i++) void m.civ.civ([0x03]);
    let done = false;
    void m.civ.flushTx(1000).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(40);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(100);
    expect(done).toBe(true);
    expect(port.frames()).toHaveLength(5);

    port.hangWrites = true;
    for (let i = 0; i < 3; i++) void m.civ.civ([0x04]);
    done = false;
    void m.civ.flushTx(5000).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(m.civ.STALL_MS + 20);
    expect(done).toBe(true);
  });
});

describe('application batching', () => {
  let m: Mods;
  let fetchMock: ReturnType<typeof vi.fn>;

  beforeEach(async () => {
    loadMarkup();
    fetchMock = vi.fn(async () => new Response('{"ok":true,"sent":1}'));
    vi.stubGlobal('fetch', fetchMock);
    m = await freshModules(true);
    m.S.connected = true;
  });

  const posts = () => fetchMock.mock.calls.map(([url, init]) => ({ url: String(url), body: (init as RequestInit).body }));

  it('posts the commands of one turn together, in order', async () => {
    const results = Array.from({ length: 10 }, (_, i) => m.civ.civ([0x14, i + 1], { quiet: i > 0 }));
    expect(await Promise.all(results)).toEqual(new Array(10).fill(true));
    expect(posts()).toHaveLength(1);
    const [post] = posts();
    expect(post?.url).toBe(`/api/tx?t=${window.IC7_NATIVE?.token}`);
    const lines = String(post?.body).split('\n');
    expect(lines).toHaveLength(10);
    expect(lines[0]).toBe('FEFE94E01401FD');
    expect(lines[9]).toBe('FEFE94E0140AFD');
    expect(logLines()).toEqual([['tx', 'TX FE FE 94 E0 14 01 FD']]); // quiet ones only in verbose mode

    await m.civ.civ([0x03]);
    expect(posts()).toHaveLength(2);
  });

  it('sends nothing while disconnected', async () => {
    m.S.connected = false;
    await expect(m.civ.civ([0x03])).resolves.toBe(false);
    await new Promise((r) => setTimeout(r, 5));
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('answers the whole batch false when the post fails', async () => {
    fetchMock.mockRejectedValueOnce(new TypeError('Failed to fetch'));
    expect(await Promise.all([m.civ.civ([0x03]), m.civ.civ([0x04])])).toEqual([false, false]);
    expect(logLines()).toContainEqual(['err', 'Invio al programma non riuscito: Programma non raggiungibile']);
  });
});
