// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeSerialPort } from './support/fake-serial';
import { freshModules, logLines } from './support/page';

afterEach(() => {
  vi.useRealTimers();
});

describe('frame splitter', () => {
  it('cuts at FD across chunks and throws away a run without FD past 4096 bytes', async () => {
    const { FrameSplitter, MAX_FRAME } = await import('../src/panel/serial-read');
    const frames: number[][] = [];
    const s = new FrameSplitter((f) => frames.push(f));
    s.feed([0xfe, 0xfe, 0xe0]);
    s.feed([0x94, 0xfb, 0xfd, 0xfe, 0xfe]);
    s.feed([0xe0, 0x94, 0xfa, 0xfd]);
    s.feed(new Array(MAX_FRAME + 1).fill(0x11));
    s.feed([0xfe, 0xfe, 0xe0, 0x94, 0xfb, 0xfd]);
    expect(frames).toEqual([
      [0xfe, 0xfe, 0xe0, 0x94, 0xfb, 0xfd],
      [0xfe, 0xfe, 0xe0, 0x94, 0xfa, 0xfd],
      [0xfe, 0xfe, 0xe0, 0x94, 0xfb, 0xfd],
    ]);
  });
});

describe('read loop', () => {
  it('hands frames on, and on read errors logs the first five and every fiftieth, backing off', async () => {
    vi.useFakeTimers();
    document.body.innerHTML = '<div id="log"></div>';
    const m = await freshModules(false);
    const { readLoop, readErrorText } = await import('../src/panel/serial-read');
    const port = new FakeSerialPort();
    await port.open({ baudRate: 115200 });
    Object.assign(m.S, { port, keepReading: true, connected: true, addrConfirmed: true });

    let reads = 0;
    const readable = port.readable;
    const real = readable?.getReader.bind(readable);
    vi.spyOn(port, 'readable', 'get').mockReturnValue({
      getReader: () => {
        const r = real?.() as ReturnType<NonNullable<typeof real>>;
        return {
          ...r,
          read: () => {
            reads++;
            return reads > 60 ? r.read() : Promise.reject(new DOMException('Framing error', 'FramingError'));
          },
        };
      },
    });
    const done = readLoop(port as never);
    await vi.advanceTimersByTimeAsync(60_000);
    const errors = logLines().filter(([k]) => k === 'err').map(([, t]) => t);
    expect(errors).toHaveLength(6); // 1..5 and 50
    expect(errors[0]).toBe('Errore di lettura seriale (1): FramingError: Framing error · baud rate diverso da quello della radio?');
    expect(errors[5]).toContain('(50)');
    expect(readErrorText(3, new TypeError('x'))).toBe('Errore di lettura seriale (3): TypeError: x');

    port.push([0xfe, 0xfe, 0xe0, 0x94, 0x03, 0x00, 0x00, 0x10, 0x14, 0x00, 0xfd]);
    await vi.advanceTimersByTimeAsync(0);
    expect(m.S.freq).toBe(14_100_000);

    m.S.keepReading = false;
    await m.S.reader?.cancel();
    await vi.advanceTimersByTimeAsync(0);
    await expect(done).resolves.toBeUndefined();
  });
});
