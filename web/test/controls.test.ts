// @vitest-environment happy-dom
// The panel's sending half: what each control sends, and when.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshModules, loadMarkup, toasts } from './support/page';

type Mods = Awaited<ReturnType<typeof freshModules>>;
let m: Mods;
let lines: string[];

const $ = <T extends HTMLElement = HTMLElement>(sel: string) => document.querySelector<T>(sel) as T;
const click = (sel: string) => $(sel).click();
/** The commands sent, as "cmd data" hex without the frame around it. */
const sentCmds = () => lines.map((l) => l.slice(8, -2).replace(/(..)(?!$)/g, '$1 '));
/** Runs the clock on by `ms`, then lets the posts in flight and the commands awaiting them go out. */
const drain = async (ms = 0) => {
  await vi.advanceTimersByTimeAsync(ms);
  // A zero delay set inside a timer callback counts as 1 ms on the fake clock.
  for (let i = 0; i < 4; i++) await vi.advanceTimersByTimeAsync(1);
};

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  loadMarkup();
  lines = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      if (url.startsWith('/api/tx')) lines.push(...String(init.body).split('\n'));
      const body = url.startsWith('/api/ports') ? { ports: [] } : { ok: true };
      return { json: async () => body } as Response;
    }),
  );
  m = await freshModules(true);
  m.panel.initPanel();
  m.S.connected = true;
  (await import('../src/panel/controls')).toggleControls(true);
  await drain(300);
  lines = [];
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('tuning', () => {
  it('steps snap to the grid; the wheel over a digit moves by its weight', async () => {
    m.S.freq = 14_074_050;
    click('#step-up');
    expect(m.S.freq).toBe(14_074_200);
    await drain(40);
    expect(sentCmds()).toEqual(['05 00 42 07 14 00']);

    m.S.freq = 14_074_050;
    const tens = document.querySelectorAll('#freq .dg')[7] as HTMLElement;
    tens.dispatchEvent(new WheelEvent('wheel', { deltaY: -100, bubbles: true, cancelable: true }));
    expect(m.S.freq).toBe(14_074_060);
    const mhz = document.querySelectorAll('#freq .dg')[2] as HTMLElement;
    mhz.dispatchEvent(new WheelEvent('wheel', { deltaY: 100, bubbles: true, cancelable: true }));
    expect(m.S.freq).toBe(13_074_060);
    $('#band-tag').dispatchEvent(new WheelEvent('wheel', { deltaY: -100, bubbles: true, cancelable: true }));
    expect(m.S.freq).toBe(13_074_200); // elsewhere on the display: one step, landing on the grid
  });

  it('sends one frequency command per 35 ms, with the latest value', async () => {
    m.S.freq = 7_000_000;
    for (let i = 0; i < 5; i++) click('#step-up');
    await vi.advanceTimersByTimeAsync(34);
    expect(lines).toHaveLength(0);
    await drain(1);
    expect(sentCmds()).toEqual(['05 00 05 00 07 00']);
    click('#step-down');
    await drain(35);
    expect(sentCmds()).toEqual(['05 00 05 00 07 00', '05 00 04 00 07 00']);
  });

  it.each([
    { name: 'below 30 kHz', hz: 10, want: 30_000 },
    { name: 'above the model', hz: 200_000_000, want: 74_800_000 },
    { name: 'a fraction of a hertz', hz: 7_074_000.6, want: 7_074_001 },
  ])('clamps $name', async ({ hz, want }) => {
    const { setFreq } = await import('../src/panel/freq');
    void setFreq(hz, true);
    expect(m.S.freq).toBe(want);
    await drain();
    expect(lines).toHaveLength(1);
  });

  it('arrow keys step, except while typing or with the link down', async () => {
    m.S.freq = 7_100_000;
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));
    expect(m.S.freq).toBe(7_100_100);
    $('#fentry').focus();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft', bubbles: true }));
    expect(m.S.freq).toBe(7_100_100);
    $('#fentry').blur();
    m.S.connected = false;
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft', bubbles: true }));
    expect(m.S.freq).toBe(7_100_100);
  });

  it.each([
    { text: '7074', hz: 7_074_000 },
    { text: '14,074', hz: 14_074_000 },
    { text: '14.0745', hz: 14_074_500 },
    { text: ' 3500000 ', hz: 3_500_000 },
    { text: '50000', hz: 50_000_000 },
    { text: '74.8', hz: 74_800_000 },
    { text: '0,03', hz: 30_000 },
    { text: '74.81', hz: null },
    { text: '145500000', hz: null },
    { text: '0.02', hz: null },
    { text: '-7', hz: null },
    { text: '7.0.1', hz: null },
    { text: 'abc', hz: null },
    { text: '', hz: null },
  ])('entry "$text" -> $hz', async ({ text, hz }) => {
    const { parseFreqEntry } = await import('../src/panel/freq');
    expect(parseFreqEntry(text)).toBe(hz);
  });

  it('direct entry tunes at once and clears the field; a bad value is refused', async () => {
    const entry = $<HTMLInputElement>('#fentry');
    entry.value = '7074';
    entry.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await drain();
    expect(sentCmds()).toEqual(['05 00 40 07 07 00']);
    expect(entry.value).toBe('');
    entry.value = '145500000';
    click('#fgo');
    await drain(50);
    expect(toasts()).toContain("Frequenza non valida: l'IC-7300 riceve da 0,03 a 74,8 MHz");
    expect(entry.value).toBe('145500000');
    expect(lines).toHaveLength(1);
  });

  it('the step is chosen from the list and kept', async () => {
    const sel = $<HTMLSelectElement>('#step');
    expect([...sel.options].map((o) => o.text)).toEqual(['1 Hz', '10 Hz', '50 Hz', '100 Hz', '500 Hz', '1 kHz', '2,5 kHz', '5 kHz', '9 kHz', '10 kHz', '100 kHz']);
    sel.value = '2500';
    sel.dispatchEvent(new Event('change'));
    expect(m.S.step).toBe(2500);
    expect(JSON.parse(localStorage.getItem('ic7_settings') ?? '{}').step).toBe(2500);
    const { validStep } = await import('../src/panel/freq');
    expect(validStep(2500)).toBe(2500);
    expect(validStep(333)).toBe(100);
  });

  it('the knob steps every full 10° of turn, clockwise up, and drops the rest at release', async () => {
    m.S.freq = 7_000_000;
    const knob = $('#knob');
    const at = (deg: number) => ({ clientX: 100 * Math.cos((deg * Math.PI) / 180), clientY: 100 * Math.sin((deg * Math.PI) / 180), pointerId: 1, bubbles: true });
    knob.dispatchEvent(new PointerEvent('pointerdown', at(0)));
    knob.dispatchEvent(new PointerEvent('pointermove', at(25)));
    expect(m.S.freq).toBe(7_000_200);
    knob.dispatchEvent(new PointerEvent('pointermove', at(29)));
    expect(m.S.freq).toBe(7_000_200);
    knob.dispatchEvent(new PointerEvent('pointermove', at(-15))); // back 44°: 9 - 44 = -35°, 3 steps down
    expect(m.S.freq).toBe(6_999_900);
    knob.dispatchEvent(new PointerEvent('pointerup', at(-15))); // the -5° left over is dropped
    knob.dispatchEvent(new PointerEvent('pointerdown', at(170)));
    knob.dispatchEvent(new PointerEvent('pointermove', at(-175))); // across ±180°: +15°
    expect(m.S.freq).toBe(7_000_000);
    knob.dispatchEvent(new PointerEvent('pointerup', at(-175)));
    knob.dispatchEvent(new WheelEvent('wheel', { deltaY: -1, bubbles: true, cancelable: true }));
    expect(m.S.freq).toBe(7_000_100);
  });
});

describe('mode, filter, DATA', () => {
  const modeBtn = (name: string) => [...document.querySelectorAll<HTMLButtonElement>('[data-mode]')].find((b) => b.textContent === name) as HTMLButtonElement;

  it.each([
    { name: 'USB-D to LSB keeps DATA', data: true, press: 'LSB', sent: ['06 00 01', '1A 06 01 01'], after: 'LSB-D' },
    { name: 'USB-D to CW drops DATA without a command', data: true, press: 'CW', sent: ['06 03 01'], after: 'CW' },
    { name: 'USB to FM', data: false, press: 'FM', sent: ['06 05 01', '1A 06 00 00'], after: 'FM' },
  ])('$name', async ({ data, press, sent, after }) => {
    m.S.data = data;
    modeBtn(press).click();
    await drain();
    await drain();
    expect(sentCmds()).toEqual(sent);
    expect($('#d-mode').textContent).toBe(after);
    expect(modeBtn(press).classList.contains('on')).toBe(true);
  });

  it('DATA is refused outside LSB, USB, AM and FM', async () => {
    m.S.mode = 0x04;
    click('#data-btn');
    await drain();
    expect(toasts()).toContain('Il DATA è disponibile solo in LSB, USB, AM e FM');
    expect(lines).toHaveLength(0);
    m.S.mode = 0x01;
    click('#data-btn');
    await drain();
    expect(sentCmds()).toEqual(['1A 06 01 01']);
    expect($('#data-btn').textContent).toBe('DATA ON');
  });

  it('a filter change keeps DATA on the new filter', async () => {
    m.S.data = true;
    click('[data-fil="2"]');
    await drain();
    await drain();
    expect(sentCmds()).toEqual(['06 01 02', '1A 06 01 02']);
    expect($('#d-fil').textContent).toBe('FIL2');
  });
});

describe('bands', () => {
  const band = (id: string) => $<HTMLButtonElement>(`[data-band="${id}"]`);

  it('lists the bands with their limits, for the model', async () => {
    expect(band('160').textContent).toBe('160m1,810 – 2,000');
    expect(band('4').hidden).toBe(false);
    expect(band('2').hidden).toBe(true);
    expect(band('70').hidden).toBe(true);
    m.SET.model = 'ic705';
    (await import('../src/panel/band-menu')).renderBandMenu();
    expect(band('4').hidden).toBe(true);
    expect(band('2').hidden).toBe(false);
    m.SET.model = 'hamlib';
    const { RADIOS } = await import('../src/panel/radios');
    (RADIOS.hamlib as { maxHz: number }).maxHz = 60_000_000;
    (await import('../src/panel/band-menu')).renderBandMenu();
    expect(['6', '4', '2', '70'].map((id) => band(id).hidden)).toEqual([false, true, true, true]);
  });

  it('opens and closes like a menu', () => {
    click('#band-btn');
    expect($('#band-menu').hidden).toBe(false);
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    expect($('#band-menu').hidden).toBe(true);
    click('#band-btn');
    click('#radio-id');
    expect($('#band-menu').hidden).toBe(true);
  });

  it('30m goes to its default in USB with DATA', async () => {
    click('#band-btn');
    band('30').click();
    await drain();
    await drain();
    await drain();
    expect(sentCmds()).toEqual(['05 00 60 13 10 00', '06 01 01', '1A 06 01 01']);
    expect($('#band-menu').hidden).toBe(true);
    expect($('#band-cap').textContent).toBe('30m');
  });

  it('returns to where a band was last used; an entry outside the band is ignored', async () => {
    band('20').click();
    await drain();
    m.S.freq = 14_074_000;
    m.S.mode = 0x01;
    m.S.data = true;
    (await import('../src/panel/bands')).scheduleBandStack();
    await drain(1500);
    expect(JSON.parse(localStorage.getItem('ic7_bandstack') ?? '{}')['20']).toEqual({ f: 14_074_000, m: 1, d: true });

    band('40').click();
    await drain(10);
    lines = [];
    band('20').click();
    await drain(10);
    expect(sentCmds()).toEqual(['05 00 40 07 14 00', '06 01 01', '1A 06 01 01']);

    const { BS } = await import('../src/panel/bands');
    BS['17'] = { f: 7_000_000, m: 3, d: false };
    lines = [];
    band('17').click();
    await drain(10);
    expect(sentCmds()[0]).toBe('05 00 00 13 18 00');
  });

  it.each([
    [1_810_000, '160m'],
    [2_000_000, '160m'],
    [5_351_500, '60m'],
    [14_350_001, undefined],
    [433_500_000, '70cm'],
  ])('bandOf(%i) = %s', async (hz, name) => {
    const { bandOf } = await import('../src/panel/bands');
    expect(bandOf(hz)?.name).toBe(name);
  });
});

describe('levels', () => {
  it.each([
    { fmt: '', v: 128, text: '50%' },
    { fmt: '', v: 255, text: '100%' },
    { fmt: 'watt', v: 128, text: '50 W' },
    { fmt: 'wpm', v: 0, text: '6 WPM' },
    { fmt: 'wpm', v: 255, text: '48 WPM' },
    { fmt: 'pitch', v: 0, text: '300 Hz' },
    { fmt: 'pitch', v: 255, text: '900 Hz' },
    { fmt: 'pbt', v: 128, text: '0 Hz' },
    { fmt: 'pbt', v: 255, text: '+1200 Hz' },
    { fmt: 'pbt', v: 0, text: '-1200 Hz' },
    { fmt: 'pbt', v: 140, text: '+125 Hz' },
    { fmt: 'comp', v: 128, text: '5/10' },
    { fmt: 'bkdelay', v: 50, text: '4,2 d' },
    { fmt: 'bkdelay', v: 255, text: '13,0 d' },
  ] as const)('$fmt $v -> $text', async ({ fmt, v, text }) => {
    const { levelText } = await import('../src/panel/levels');
    expect(levelText(fmt, v, 100)).toBe(text);
  });

  it.each([
    { w: 5, max: 10, text: '5 W' },
    { w: 2.54, max: 10, text: '2,5 W' },
    { w: 7.06, max: 10, text: '7,1 W' },
    { w: 49.8, max: 100, text: '50 W' },
  ])('fmtW($w) on a $max W radio = $text', async ({ w, max, text }) => {
    const { fmtW } = await import('../src/panel/levels');
    expect(fmtW(w, max)).toBe(text);
  });

  it('a dragged slider sends at once, then at most once per 70 ms, and its last value', async () => {
    const s = $<HTMLInputElement>('input[data-lvl="0A"]');
    const move = (v: number) => {
      s.value = String(v);
      s.dispatchEvent(new Event('input'));
    };
    move(10);
    await drain();
    expect(sentCmds()).toEqual(['14 0A 00 10']);
    for (let v = 11; v <= 20; v++) {
      move(v);
      await vi.advanceTimersByTimeAsync(10);
    }
    await drain(70);
    expect(sentCmds()).toEqual(['14 0A 00 10', '14 0A 00 17', '14 0A 00 20']);
    expect(s.closest('.lv')?.querySelector('.lv-val')?.textContent).toBe('8 W');
    expect(JSON.parse(localStorage.getItem('ic7_settings') ?? '{}').lv0A).toBe(20);
  });

  it('restores saved values without sending them', async () => {
    loadMarkup();
    const fresh = await freshModules(true, { ic7_settings: { lv01: 200, lv02: 999 } });
    fresh.panel.initPanel();
    expect($<HTMLInputElement>('input[data-lvl="01"]').value).toBe('200');
    expect($<HTMLInputElement>('input[data-lvl="02"]').value).toBe('255'); // out of range: the initial value
    expect($<HTMLInputElement>('input[data-lvl="0C"]').closest('.lv')?.querySelector('.lv-val')?.textContent).toBe('22 WPM');
  });
});

describe('receiver and generic functions', () => {
  it.each([
    { name: 'preamp on while ATT on', setup: { att: true }, press: '[data-pre="1"]', sent: ['16 02 01', '11 00'], after: { pre: 1, att: false }, lit: true },
    { name: 'ATT on while the preamp is on', setup: { pre: 2 }, press: '#att', sent: ['11 20', '16 02 00'], after: { pre: 0, att: true }, lit: true },
    { name: 'ATT off', setup: { att: true }, press: '#att', sent: ['11 00'], after: { att: false }, lit: false },
    { name: 'AGC slow', setup: {}, press: '[data-agc="3"]', sent: ['16 12 03'], after: { agc: 3 }, lit: true },
    { name: 'NB', setup: {}, press: '#nb', sent: ['16 22 01'], after: { nb: true }, lit: true },
    { name: 'NR off', setup: { nr: true }, press: '#nr', sent: ['16 40 00'], after: { nr: false }, lit: false },
    { name: 'VOX on', setup: {}, press: '[data-fn="46"]', sent: ['16 46 01'], after: { fn: { 0x46: 1 } }, lit: true },
    { name: 'COMP off', setup: { fn: { 0x44: 1 } }, press: '[data-fn="44"]', sent: ['16 44 00'], after: { fn: { 0x44: 0 } }, lit: false },
    { name: 'break-in full', setup: {}, press: '[data-fn="47"][data-val="02"]', sent: ['16 47 02'], after: { fn: { 0x47: 2 } }, lit: true },
    { name: 'dial lock', setup: {}, press: '[data-fn="50"]', sent: ['16 50 01'], after: { fn: { 0x50: 1 } }, lit: true },
    { name: 'split', setup: {}, press: '#split', sent: ['0F 01'], after: { split: true }, lit: true },
    { name: 'RIT on', setup: {}, press: '#rit', sent: ['21 01 01'], after: { ritOn: true }, lit: true },
    { name: 'ΔTX on', setup: {}, press: '#xit', sent: ['21 02 01'], after: { xitOn: true }, lit: true },
    { name: 'RIT to zero', setup: { rit: 300, ritBusy: 1 }, press: '#rit-zero', sent: ['21 00 00 00 00'], after: { rit: 0, ritBusy: 0 }, lit: false },
  ])('$name', async ({ setup, press, sent, after, lit }) => {
    Object.assign(m.S, setup);
    click(press);
    await drain();
    await drain();
    expect(sentCmds()).toEqual(sent);
    expect(m.S).toMatchObject(after);
    expect($(press).classList.contains('on')).toBe(lit);
  });

  it('the RIT offset goes out thinned to one command per 80 ms; -1200 Hz is 21 00 00 12 01', async () => {
    const s = $<HTMLInputElement>('#rit-off');
    for (const v of [-100, -500, -1200]) {
      s.value = String(v);
      s.dispatchEvent(new Event('input'));
    }
    expect($('#rit-val').textContent).toBe('-1200 Hz');
    await drain(80);
    expect(sentCmds()).toEqual(['21 00 00 01 01', '21 00 00 12 01']);
  });

  it('VFO B switches and reads the radio back 150 ms later', async () => {
    m.S.localTuneTs = Date.now();
    click('#vfo-b');
    await drain();
    expect(sentCmds()).toEqual(['07 01']);
    expect(m.S.localTuneTs).toBe(0);
    expect($('#d-vfo').textContent).toBe('VFO B');
    await drain(150);
    expect(sentCmds()).toEqual(['07 01', '03', '04', '1A 06']);
  });

  it('A=B and A/B', async () => {
    click('#vfo-eq');
    await drain();
    expect(toasts()).toContain('VFO A copiato in VFO B');
    click('#vfo-swap');
    await drain(160);
    expect(sentCmds()).toEqual(['07 A0', '07 B0', '03', '04', '1A 06']);
  });
});

describe('with the link down', () => {
  it('every radio control is disabled and the knob looks it', async () => {
    (await import('../src/panel/controls')).toggleControls(false);
    const civ = [...document.querySelectorAll<HTMLButtonElement | HTMLInputElement>('[data-civ]')];
    expect(civ.length).toBeGreaterThan(60);
    expect(civ.every((el) => el.disabled)).toBe(true);
    expect($('#knob').classList.contains('off')).toBe(true);
    expect($('#panel').classList.contains('offline')).toBe(true);
  });
});
