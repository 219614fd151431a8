// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { APP_POLL_MS, READ_ALL, appTickCommands, browserTickCommands } from '../src/panel/poll';
import { FakeSerialPort } from './support/fake-serial';
import { freshModules, hexOf } from './support/page';

const hex = (cmds: ReadonlyArray<readonly number[]>): string[] => cmds.map((c) => hexOf([...c]));

describe('read rotation', () => {
  it('covers every state the panel shows, 38 entries, about 9.1 s per round in the program', () => {
    expect(READ_ALL).toHaveLength(38);
    expect(hex(READ_ALL.slice(0, 10))).toEqual(['03', '04', '1A 06', '0F', '11', '1C 00', '1C 01', '21 00', '21 01', '21 02']);
    expect(hex(READ_ALL.slice(10, 27)).every((c) => c.startsWith('14 '))).toBe(true);
    expect(hex(READ_ALL.slice(27))).toEqual(['16 02', '16 12', '16 22', '16 40', '16 41', '16 44', '16 45', '16 46', '16 47', '16 48', '16 50']);
    expect(READ_ALL.length * 2 * APP_POLL_MS).toBe(9120);
  });
});

describe('program polling tick', () => {
  it.each([
    { tick: 1, tx: false, rot: 0, cmds: ['15 02'], next: 0 },
    { tick: 2, tx: false, rot: 0, cmds: ['15 02', '03'], next: 1 },
    { tick: 8, tx: false, rot: 6, cmds: ['15 02', '15 15', '1C 01'], next: 7 },
    { tick: 20, tx: false, rot: 37, cmds: ['15 02', '16 50', '1C 00'], next: 0 },
    { tick: 3, tx: true, rot: 0, cmds: ['15 11', '15 14'], next: 0 },
    { tick: 4, tx: true, rot: 0, cmds: ['15 12', '15 15', '03'], next: 1 },
    { tick: 5, tx: true, rot: 0, cmds: ['15 13', '15 16'], next: 0 },
  ])('tick $tick tx=$tx', ({ tick, tx, rot, cmds, next }) => {
    const plan = appTickCommands(tick, tx, rot);
    expect(hex(plan.cmds)).toEqual(cmds);
    expect(plan.rot).toBe(next);
  });

  it('reads every transmit meter within three ticks (360 ms)', () => {
    const seen = new Set([1, 2, 3].flatMap((t) => hex(appTickCommands(t, true, 0).cmds)));
    for (const m of ['15 11', '15 12', '15 13', '15 14', '15 15', '15 16']) expect(seen).toContain(m);
  });
});

describe('browser polling tick', () => {
  it.each([
    { tick: 9, tx: false, silent: true, cmds: [] },
    { tick: 10, tx: false, silent: true, cmds: ['03'] },
    { tick: 1, tx: false, silent: false, cmds: ['15 02'] },
    { tick: 1, tx: true, silent: false, cmds: ['15 11', '15 12'] },
    { tick: 7, tx: false, silent: false, cmds: ['15 02', '03', '04'] },
    { tick: 15, tx: false, silent: false, cmds: ['15 02', '1A 06', '1C 00'] },
    { tick: 40, tx: false, silent: false, cmds: ['15 02', '16 02', '16 12', '11'] },
    { tick: 105, tx: false, silent: false, cmds: ['15 02', '03', '04', '1A 06', '1C 00'] },
  ])('tick $tick tx=$tx silent=$silent', ({ tick, tx, silent, cmds }) => {
    expect(hex(browserTickCommands(tick, tx, silent))).toEqual(cmds);
  });
});

describe('browser polling', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('sends nothing while the page is hidden or the queue is busy', async () => {
    vi.useFakeTimers();
    const m = await freshModules(false);
    const port = new FakeSerialPort();
    await port.open({ baudRate: 115200 });
    Object.assign(m.S, { connected: true, writer: port.writable?.getWriter(), lastRx: Date.now() });
    m.poll.startPolling();
    await vi.advanceTimersByTimeAsync(m.poll.BROWSER_POLL_MS * 3);
    expect(port.frames()).toHaveLength(3);

    const vis = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    await vi.advanceTimersByTimeAsync(m.poll.BROWSER_POLL_MS * 5);
    expect(port.frames()).toHaveLength(3);
    vis.mockRestore();

    port.hangWrites = true;
    void m.civ.civ([0x03]);
    await vi.advanceTimersByTimeAsync(m.poll.BROWSER_POLL_MS * 4); // the write hangs, then stalls
    expect(m.civ.txq).toHaveLength(0);
    expect(port.written).toHaveLength(3);
    m.poll.stopPolling();
  });

  it('the initial read goes one command at a time and stops when writes stall', async () => {
    vi.useFakeTimers();
    const m = await freshModules(false);
    const port = new FakeSerialPort();
    await port.open({ baudRate: 115200 });
    Object.assign(m.S, { connected: true, writer: port.writable?.getWriter() });
    let done = false;
    void m.poll.initialRead().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(16 * 20);
    expect(done).toBe(true);
    expect(port.frames().map((f) => hexOf(f.slice(4, -1)))).toEqual(hex(m.poll.BROWSER_INITIAL));

    port.hangWrites = true;
    done = false;
    void m.poll.initialRead().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(1600);
    expect(done).toBe(true);
    expect(m.S.stalled).toBe(true);
  });
});
