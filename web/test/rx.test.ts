// @vitest-environment happy-dom
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshModules, loadMarkup, logLines } from './support/page';

type Mods = Awaited<ReturnType<typeof freshModules>>;
let m: Mods;
let S: Mods['S'];
let hooks: typeof import('../src/panel/hooks').hooks;

const F = (...body: number[]): number[] => [0xfe, 0xfe, 0xe0, 0x94, ...body, 0xfd];
const FREQ_14_1 = [0x00, 0x00, 0x10, 0x14, 0x00]; // 14.100.000

beforeAll(async () => {
  vi.useFakeTimers();
  loadMarkup();
  m = await freshModules(false);
  S = m.S;
  hooks = (await import('../src/panel/hooks')).hooks;
  m.panel.initPanel();
});

beforeEach(async () => {
  vi.setSystemTime(new Date('2024-05-01T10:00:00Z'));
  (await import('../src/core/state')).resetState();
  Object.assign(S, { connected: true, addrConfirmed: true, addr: 0x94 });
  document.getElementById('log')?.replaceChildren();
});

afterEach(() => {
  vi.clearAllTimers();
});

describe('frame acceptance', () => {
  it.each([
    { name: 'a plain answer', frame: F(0x03, ...FREQ_14_1), ok: true },
    { name: 'noise before the first FE', frame: [0x00, 0x13, ...F(0x03, ...FREQ_14_1)], ok: true },
    { name: 'three FE', frame: [0xfe, ...F(0x03, ...FREQ_14_1)], ok: true },
    { name: 'a transceive report to 00', frame: [0xfe, 0xfe, 0x00, 0x94, 0x00, ...FREQ_14_1, 0xfd], ok: true },
    { name: 'one FE', frame: [0xfe, 0xe0, 0x94, 0x03, ...FREQ_14_1, 0xfd], ok: false },
    { name: 'no FE', frame: [0xe0, 0x94, 0x03, ...FREQ_14_1, 0xfd], ok: false },
    { name: 'too short', frame: [0xfe, 0xfe, 0xe0, 0x94, 0xfd], ok: false },
    { name: 'no FD at the end', frame: [0xfe, 0xfe, 0xe0, 0x94, 0x03, ...FREQ_14_1], ok: false },
    { name: 'our own echo', frame: [0xfe, 0xfe, 0x94, 0xe0, 0x03, 0xfd], ok: false },
    { name: 'another destination', frame: [0xfe, 0xfe, 0x70, 0x94, 0x03, ...FREQ_14_1, 0xfd], ok: false },
    { name: 'another radio on the bus', frame: [0xfe, 0xfe, 0xe0, 0x98, 0x03, ...FREQ_14_1, 0xfd], ok: false },
  ])('$name: accepted=$ok', ({ frame, ok }) => {
    m.rx.handleFrame(frame);
    expect(S.lastRx).toBe(ok ? Date.now() : 0);
    expect(S.freq).toBe(ok ? 14_100_000 : 14_074_000);
  });

  it('takes the first sender as the radio while the address is unknown, then only that one', () => {
    S.addrConfirmed = false;
    m.rx.handleFrame([0xfe, 0xfe, 0xe0, 0xb6, 0x19, 0x00, 0xb6, 0xfd]);
    expect(S.addr).toBe(0xb6);
    expect(S.addrConfirmed).toBe(true);
    expect(logLines()).toContainEqual(['info', "Radio rilevata all'indirizzo CI-V B6h"]);
    expect(document.getElementById('radio-id')?.textContent).toBe('IC-7300MK2 · B6h');

    m.rx.handleFrame(F(0x03, ...FREQ_14_1)); // from 94
    expect(S.freq).toBe(14_074_000);
  });
});

describe('interpretation', () => {
  it.each([
    { name: '03 frequency', frame: F(0x03, ...FREQ_14_1), want: { freq: 14_100_000 } },
    { name: '00 transceive frequency', frame: [0xfe, 0xfe, 0x00, 0x94, 0x00, 0x00, 0x40, 0x07, 0x07, 0x00, 0xfd], want: { freq: 7_074_000 } },
    { name: '03 too short', frame: F(0x03, 0x00, 0x40, 0x07, 0x07), want: { freq: 14_074_000 } },
    { name: '03 below 30 kHz', frame: F(0x03, 0x00, 0x00, 0x02, 0x00, 0x00), want: { freq: 14_074_000 } },
    { name: '03 above the model', frame: F(0x03, 0x00, 0x00, 0x00, 0x45, 0x01), want: { freq: 14_074_000 } },
    { name: '04 mode and filter', frame: F(0x04, 0x03, 0x02), want: { mode: 0x03, filter: 2 } },
    { name: '01 transceive mode without filter', frame: F(0x01, 0x00), want: { mode: 0x00, filter: 1 } },
    { name: '04 unknown mode', frame: F(0x04, 0x17, 0x01), want: { mode: 0x01 } },
    { name: '04 filter out of range', frame: F(0x04, 0x02, 0x07), want: { mode: 0x02, filter: 1 } },
    { name: '0F split on', frame: F(0x0f, 0x01), want: { split: true } },
    { name: '11 attenuator', frame: F(0x11, 0x20), want: { att: true } },
    { name: '16 02 preamp', frame: F(0x16, 0x02, 0x02), want: { pre: 2, fn: { 0x02: 2 } } },
    { name: '16 12 AGC', frame: F(0x16, 0x12, 0x03), want: { agc: 3, fn: { 0x12: 3 } } },
    { name: '16 22 NB', frame: F(0x16, 0x22, 0x01), want: { nb: true, fn: { 0x22: 1 } } },
    { name: '16 40 NR', frame: F(0x16, 0x40, 0x01), want: { nr: true, fn: { 0x40: 1 } } },
    { name: '16 46 VOX (generic)', frame: F(0x16, 0x46, 0x01), want: { fn: { 0x46: 1 } } },
    { name: '16 too short', frame: F(0x16, 0x46), want: { fn: {} } },
    { name: '1A 06 DATA on, FIL2', frame: F(0x1a, 0x06, 0x01, 0x02), want: { data: true, filter: 2 } },
    { name: '1A 06 filter 00 keeps the filter', frame: F(0x1a, 0x06, 0x00, 0x00), want: { data: false, filter: 1 } },
    { name: '1A 06 without filter byte', frame: F(0x1a, 0x06, 0x01), want: { data: true, filter: 1 } },
    { name: '1C 00 transmitting', frame: F(0x1c, 0x00, 0x01), want: { tx: true } },
    { name: '1C 01 tuner tuning', frame: F(0x1c, 0x01, 0x02), want: { atu: 2 } },
    { name: '21 00 RIT -150 Hz', frame: F(0x21, 0x00, 0x50, 0x01, 0x01), want: { rit: -150 } },
    { name: '21 00 too short', frame: F(0x21, 0x00, 0x50, 0x01), want: { rit: 0 } },
    { name: '21 01 RIT on', frame: F(0x21, 0x01, 0x01), want: { ritOn: true } },
    { name: '21 02 ΔTX on', frame: F(0x21, 0x02, 0x01), want: { xitOn: true } },
    { name: 'an unknown command', frame: F(0x55, 0x01, 0x02), want: {} },
  ])('$name', ({ frame, want }) => {
    const before = structuredClone({ ...S, port: null, writer: null, reader: null, readDone: null, stalledWrite: null });
    m.rx.handleFrame(frame);
    const after = { ...S, port: null, writer: null, reader: null, readDone: null, stalledWrite: null, lastRx: before.lastRx };
    expect(after).toEqual({ ...before, ...want });
  });

  it('shows what it reads', () => {
    m.rx.handleFrame(F(0x03, 0x00, 0x40, 0x07, 0x07, 0x00));
    m.rx.handleFrame(F(0x04, 0x00, 0x02));
    m.rx.handleFrame(F(0x1a, 0x06, 0x01, 0x02));
    m.rx.handleFrame(F(0x16, 0x02, 0x01));
    m.rx.handleFrame(F(0x16, 0x12, 0x01));
    m.rx.handleFrame(F(0x16, 0x47, 0x02));
    m.rx.handleFrame(F(0x0f, 0x01));
    m.rx.handleFrame(F(0x21, 0x00, 0x50, 0x01, 0x01));
    m.rx.handleFrame(F(0x1c, 0x01, 0x01));
    const text = (id: string) => document.getElementById(id)?.textContent;
    const lit = (sel: string) => [...document.querySelectorAll(`${sel}.on`)].map((e) => e.textContent);
    expect([...document.querySelectorAll('#freq .dg')].map((d) => d.textContent).join('')).toBe('007074000');
    expect((document.querySelector('#freq .dg') as HTMLElement).hidden).toBe(true);
    expect(document.querySelectorAll('#freq .dg')[1]?.classList.contains('dim')).toBe(true);
    expect(text('band-tag')).toBe('40m · banda radioamatoriale');
    expect(text('band-cap')).toBe('40m');
    expect(text('d-mode')).toBe('LSB-D');
    expect(text('d-fil')).toBe('FIL2');
    expect(text('data-btn')).toBe('DATA ON');
    expect(lit('[data-mode]')).toEqual(['LSB']);
    expect(lit('[data-fil]')).toEqual(['FIL2']);
    expect(text('d-pre')).toBe('P.AMP1');
    expect(text('d-agc')).toBe('AGC-F');
    expect(lit('[data-fn="47"]')).toEqual(['FULL']);
    expect(document.getElementById('d-split')?.hidden).toBe(false);
    expect(text('rit-val')).toBe('-150 Hz');
    expect(text('atu')).toBe('ATU ON');
  });

  it('writes the preamp and attenuator in the display', () => {
    m.rx.handleFrame(F(0x11, 0x20));
    expect(document.getElementById('d-pre')?.textContent).toBe('ATT 20dB');
    m.rx.handleFrame(F(0x11, 0x00));
    expect(document.getElementById('d-pre')?.textContent).toBe('P.AMP OFF');
  });

  it.each([
    { name: 'FM keeps DATA', mode: 0x05, data: true },
    { name: 'CW clears DATA', mode: 0x03, data: false },
    { name: 'RTTY-R clears DATA', mode: 0x08, data: false },
  ])('a mode report: $name', ({ mode, data }) => {
    S.data = true;
    m.rx.handleFrame(F(0x04, mode, 0x01));
    expect(S.data).toBe(data);
  });

  it('hands meters and scope data on, and redraws the transmit state only when it changes', () => {
    const meter = vi.fn();
    const scope = vi.fn();
    const tx = vi.fn();
    Object.assign(hooks, { onMeter: meter, onScope: scope, renderTx: tx });
    m.rx.handleFrame(F(0x15, 0x02, 0x01, 0x20));
    m.rx.handleFrame(F(0x27, 0x00, 0x00, 0x01, 0x11, 0x22));
    m.rx.handleFrame(F(0x27, 0x00, 0x00, 0x01)); // too short
    m.rx.handleFrame(F(0x1c, 0x00, 0x00));
    m.rx.handleFrame(F(0x1c, 0x00, 0x01));
    m.rx.handleFrame(F(0x1c, 0x00, 0x01));
    expect(meter.mock.calls).toEqual([[0x02, 120]]);
    expect(scope.mock.calls).toEqual([[[0x00, 0x00, 0x01, 0x11, 0x22]]]);
    expect(tx).toHaveBeenCalledTimes(1);
  });
});

describe('logging', () => {
  it.each([
    { name: 'OK', frame: F(0xfb), quiet: true },
    { name: 'a frequency answer', frame: F(0x03, ...FREQ_14_1), quiet: true },
    { name: 'an S-meter reading', frame: F(0x15, 0x02, 0x00, 0x50), quiet: true },
    { name: 'a level', frame: F(0x14, 0x01, 0x01, 0x28), quiet: false },
  ])('$name is logged only in verbose mode: $quiet', ({ frame, quiet }) => {
    m.rx.handleFrame(frame);
    const line = `RX ${frame.map((b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' ')}`;
    expect(logLines().some(([k, t]) => k === 'rx' && t === line)).toBe(!quiet);
    S.verbose = true;
    document.getElementById('log')?.replaceChildren();
    m.rx.handleFrame(frame);
    expect(logLines()).toContainEqual(['rx', line]);
  });

  it('logs from the first FE on', () => {
    m.rx.handleFrame([0x00, 0xfe, 0xfe, 0xe0, 0x94, 0x0f, 0x00, 0xfd]);
    expect(logLines()).toEqual([['rx', 'RX FE FE E0 94 0F 00 FD']]);
  });

  it('warns on NG and changes nothing', () => {
    m.rx.handleFrame(F(0xfa));
    expect(logLines()).toContainEqual(['warn', 'La radio ha risposto NG: comando non accettato in questo stato']);
    expect(S.freq).toBe(14_074_000);
  });
});

describe('local changes win for a while', () => {
  it('a frequency report 200 ms after a local change is ignored, 500 ms after it is taken', async () => {
    const { setFreq } = await import('../src/panel/freq');
    S.connected = false; // nothing to send
    void setFreq(7_100_000);
    vi.advanceTimersByTime(200);
    m.rx.handleFrame(F(0x03, ...FREQ_14_1));
    expect(S.freq).toBe(7_100_000);
    vi.advanceTimersByTime(300);
    m.rx.handleFrame(F(0x03, ...FREQ_14_1));
    expect(S.freq).toBe(14_100_000);
  });

  it('a level report within 900 ms of a slider move is ignored, after it is taken', () => {
    const slider = document.querySelector<HTMLInputElement>('input[data-lvl="01"]') as HTMLInputElement;
    const label = slider.closest('.lv')?.querySelector('.lv-val');
    slider.value = '200';
    slider.dispatchEvent(new Event('input'));
    vi.advanceTimersByTime(850);
    m.rx.handleFrame(F(0x14, 0x01, 0x00, 0x50));
    expect(slider.value).toBe('200');
    vi.advanceTimersByTime(100);
    m.rx.handleFrame(F(0x14, 0x01, 0x00, 0x51));
    expect(slider.value).toBe('51');
    expect(label?.textContent).toBe('20%');
  });

  it('a RIT report within 900 ms of a local offset change is ignored', async () => {
    const { setRitOffset } = await import('../src/panel/rit');
    setRitOffset(300);
    vi.advanceTimersByTime(500);
    m.rx.handleFrame(F(0x21, 0x00, 0x50, 0x01, 0x01));
    expect(S.rit).toBe(300);
    vi.advanceTimersByTime(500);
    m.rx.handleFrame(F(0x21, 0x00, 0x50, 0x01, 0x01));
    expect(S.rit).toBe(-150);
    expect((document.getElementById('rit-off') as HTMLInputElement).value).toBe('-150');
  });
});
