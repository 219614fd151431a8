// @vitest-environment happy-dom
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { hexOf, loadMarkup, logLines, toasts } from './support/page';

/** Every command handed to the send queue, and the radio's answer to a power query. */
const radio = vi.hoisted(() => ({
  sent: [] as number[][],
  /** Levels the radio reports for successive 14 0A queries (the last one repeats). */
  power: [128] as number[],
  queries: 0,
  /** The send queue's answer: false when the link cannot send. */
  ok: true,
}));

vi.mock('../src/panel/civ', async (orig) => {
  const real = await orig<typeof import('../src/panel/civ')>();
  return {
    ...real,
    civ: vi.fn(async (body: readonly number[]) => {
      radio.sent.push([...body]);
      if (body.length === 2 && body[0] === 0x14 && body[1] === 0x0a) {
        const v = radio.power[Math.min(radio.queries++, radio.power.length - 1)] as number;
        const { onLevel } = await import('../src/panel/levels');
        setTimeout(() => onLevel(0x0a, v), 20);
      }
      return radio.ok;
    }),
  };
});

const voice = vi.hoisted(() => ({ calls: [] as string[], busy: false, changed: true }));
vi.mock('../src/audio/tx', () => ({
  TXA: {
    get busy() {
      return voice.busy;
    },
  },
  dataOnForTx: vi.fn(async () => {
    voice.calls.push('dataOn');
    return { mode: 0x01, data: false, changed: voice.changed };
  }),
  dataRestore: vi.fn(async () => void voice.calls.push('dataRestore')),
  pcVoiceOn: vi.fn(async () => void voice.calls.push('pcVoiceOn')),
  pcVoiceOff: vi.fn(() => void voice.calls.push('pcVoiceOff')),
}));

type Mods = {
  S: typeof import('../src/core/state').S;
  SET: typeof import('../src/core/settings').SET;
  hooks: typeof import('../src/panel/hooks').hooks;
  ptt: typeof import('../src/panel/ptt');
  tune: typeof import('../src/panel/tune');
  levels: typeof import('../src/panel/levels');
  state: typeof import('../src/core/state');
};
let m: Mods;

const sentHex = (): string[] => radio.sent.map((b) => hexOf(b));
const barText = (sub: string): string => document.querySelector(`[data-meter="${sub}"] .bar-txt`)?.textContent ?? '';
const barWidth = (sub: string): string => document.querySelector<HTMLElement>(`[data-meter="${sub}"] .bar-fill`)?.style.width ?? '';
const powerSlider = (): HTMLInputElement => document.querySelector<HTMLInputElement>('input[data-lvl="0A"]')!;
const text = (id: string): string => document.getElementById(id)?.textContent ?? '';

beforeAll(async () => {
  vi.useFakeTimers();
  loadMarkup();
  delete window.IC7_NATIVE;
  localStorage.clear();
  const [state, settings, hooks, ptt, tune, levels, txpanel] = await Promise.all([
    import('../src/core/state'),
    import('../src/core/settings'),
    import('../src/panel/hooks'),
    import('../src/panel/ptt'),
    import('../src/panel/tune'),
    import('../src/panel/levels'),
    import('../src/panel/txpanel'),
  ]);
  levels.initLevels();
  txpanel.initTxPanel();
  m = { S: state.S, SET: settings.SET, hooks: hooks.hooks, ptt, tune, levels, state };
});

beforeEach(() => {
  m.state.resetState();
  Object.assign(m.S, { connected: true, freq: 14_074_000, mode: 0x01, data: false, filter: 1 });
  Object.assign(m.SET, { txEnabled: true, txTimeout: 180, pcVoice: false, model: 'ic7300' });
  Object.assign(radio, { sent: [], power: [128], queries: 0, ok: true });
  Object.assign(voice, { calls: [], busy: false, changed: true });
  powerSlider().value = '128';
  document.getElementById('log')?.replaceChildren();
  document.getElementById('toasts')?.replaceChildren();
});

afterEach(async () => {
  m.hooks.stopTxTimers();
  m.S.tx = false;
  m.hooks.renderTx();
  await vi.runOnlyPendingTimersAsync();
  vi.clearAllTimers();
});

describe('PTT', () => {
  it('keys the radio, shows it, and the time-out unkeys it with a warning', async () => {
    m.SET.txTimeout = 10;
    await m.ptt.setPtt(true);
    expect(sentHex()).toEqual(['1C 00 01']);
    expect(m.S.tx).toBe(true);
    expect(text('ptt')).toBe('TX · RILASCIA');
    expect(document.getElementById('d-tx')?.hidden).toBe(false);
    expect(document.getElementById('panel')?.classList.contains('tx')).toBe(true);

    await vi.advanceTimersByTimeAsync(9_900);
    expect(m.S.tx).toBe(true);
    await vi.advanceTimersByTimeAsync(200);
    expect(sentHex()).toEqual(['1C 00 01', '1C 00 00']);
    expect(m.S.tx).toBe(false);
    expect(text('ptt')).toBe('PTT');
    expect(toasts()).toContain('Time-out TX: ritorno in ricezione');
    expect(logLines()).toContainEqual(['warn', 'Time-out TX raggiunto']);
  });

  it('a radio that returns to receive by itself clears the time-out', async () => {
    m.SET.txTimeout = 10;
    await m.ptt.setPtt(true);
    m.S.tx = false;
    m.hooks.renderTx();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(sentHex()).toEqual(['1C 00 01']);
    expect(toasts()).toEqual([]);
  });

  it('refuses without transmit commands enabled', async () => {
    m.SET.txEnabled = false;
    await m.ptt.setPtt(true);
    expect(radio.sent).toEqual([]);
    expect(m.S.tx).toBe(false);
    expect(toasts()).toEqual(['Abilita i comandi TX nelle impostazioni']);
  });

  it('warns outside the amateur bands and still transmits', async () => {
    m.S.freq = 15_000_000;
    await m.ptt.setPtt(true);
    expect(toasts()).toEqual(['Attenzione: frequenza fuori dalle bande radioamatoriali']);
    expect(m.S.tx).toBe(true);
  });

  it('stays in receive when the command cannot be sent, and releases the PC microphone', async () => {
    radio.ok = false;
    m.SET.pcVoice = true;
    await m.ptt.setPtt(true);
    expect(m.S.tx).toBe(false);
    expect(text('ptt')).toBe('PTT');
    expect(voice.calls).toEqual(['dataOn', 'pcVoiceOn', 'pcVoiceOff', 'dataRestore']);
    await vi.advanceTimersByTimeAsync(200_000);
    expect(toasts()).toEqual([]);
  });

  it('warns once when the monitor plays on the output towards the radio', async () => {
    const { AUD } = await import('../src/audio/audio-state');
    Object.assign(m.SET, { audioOut: 'usb-codec', txOut: 'usb-codec' });
    AUD.monitor = true;
    for (let i = 0; i < 2; i++) {
      await m.ptt.setPtt(true);
      await m.ptt.setPtt(false);
    }
    AUD.monitor = false;
    Object.assign(m.SET, { audioOut: '', txOut: '' });
    const warnings = logLines().filter(([kind]) => kind === 'warn');
    expect(warnings).toHaveLength(1);
    expect(warnings[0]?.[1]).toMatch(/^Monitor e uscita verso la radio sono lo stesso dispositivo/);
  });

  it('the PTT button is ignored while TUNE runs', () => {
    m.S.tuning = true;
    m.ptt.pttPress();
    expect(radio.sent).toEqual([]);
  });

  it.each([
    { name: 'PC voice: DATA on and microphone before keying, released and DATA back after', busy: false, changed: true, calls: ['dataOn', 'pcVoiceOn', 'tx', 'pcVoiceOff', 'dataRestore'] },
    { name: 'DATA already on: nothing to restore', busy: false, changed: false, calls: ['dataOn', 'pcVoiceOn', 'tx', 'pcVoiceOff'] },
    { name: 'another transmission owns the audio path', busy: true, changed: true, calls: ['tx'] },
  ])('$name', async ({ busy, changed, calls }) => {
    Object.assign(voice, { busy, changed });
    m.SET.pcVoice = true;
    await m.ptt.setPtt(true);
    voice.calls.push('tx');
    await m.ptt.setPtt(false);
    expect(voice.calls).toEqual(calls);
  });
});

describe('bar meters', () => {
  it('shows transmit readings and clears them on receive, keeping Vd', () => {
    m.S.tx = true;
    m.hooks.onMeter(0x11, 143);
    m.hooks.onMeter(0x12, 255);
    m.hooks.onMeter(0x15, 199);
    m.hooks.onMeter(0x02, 120);
    expect([barText('11'), barText('12'), barText('15'), barText('02')]).toEqual(['50 W', '∞', '14.9 V', 'S9']);
    expect(barWidth('12')).toBe('100.0%');

    m.S.tx = false;
    m.hooks.renderTx();
    expect([barText('11'), barText('12'), barText('13'), barText('14'), barText('16')]).toEqual(['0 W', '—', '—', '—', '—']);
    expect(barWidth('12')).toBe('0.0%');
    expect(barText('15')).toBe('14.9 V');
  });

  it('ignores meters it does not know', () => {
    m.hooks.onMeter(0x01, 200);
    expect(document.querySelectorAll('[data-meter]')).toHaveLength(7);
  });
});

describe('analog meter', () => {
  const meter = () => window.KVN_DEBUG!.meter!;

  it.each([
    { name: 'receive: the S scale whatever the selection', tx: false, sel: 'vd', feed: [[0x02, 120]], target: 0.6, readout: 'S9' },
    { name: 'transmit, PO', tx: true, sel: 'po', feed: [[0x11, 143]], target: 0.5, readout: '50 W' },
    { name: 'transmit, SWR under 2 % power', tx: true, sel: 'swr', feed: [[0x11, 3], [0x12, 120]], target: 0, readout: '—' },
    { name: 'transmit, SWR', tx: true, sel: 'swr', feed: [[0x11, 143], [0x12, 80]], target: 0.5, readout: '2,0 : 1' },
  ])('$name', ({ tx, sel, feed, target, readout }) => {
    m.S.tx = tx;
    document.querySelector<HTMLButtonElement>(`#ameter [data-am="${sel}"]`)?.click();
    for (const [sub, v] of feed) m.hooks.onMeter(sub as number, v as number);
    expect(meter().target).toBeCloseTo(target, 6);
    expect(meter().readout).toBe(readout);
    expect(localStorage.getItem('kvn_am')).toBe(sel);
  });

  it('shows nothing while disconnected', () => {
    m.S.connected = false;
    m.hooks.onMeter(0x02, 200);
    expect([meter().target, meter().readout]).toEqual([0, '—']);
  });
});

describe('TUNE', () => {
  const start = async (): Promise<void> => {
    const p = m.tune.tunePress(() => true);
    await vi.advanceTimersByTimeAsync(400);
    await p;
  };

  it('asks first, with the frequency and the mode to come back to', async () => {
    Object.assign(m.S, { data: true });
    let asked = '';
    await m.tune.tunePress((q) => ((asked = q), false));
    expect(asked).toBe(
      'TUNE: la radio trasmetterà una portante in FM a 10 W per 7 secondi su 14.074.000 MHz, poi tornerà in ricezione in USB-D. Procedere?',
    );
    expect(radio.sent).toEqual([]);
  });

  it('on a 100 W radio in USB-D: carrier, countdown, then mode and power back and verified', async () => {
    Object.assign(m.S, { data: true, filter: 2 });
    radio.power = [128, 26, 128]; // the radio ignores the first restore
    await start();
    expect(sentHex()).toEqual(['14 0A', '14 0A 00 26', '06 05 01', '1A 06 00 00', '1C 00 01']);
    expect(m.S.tx).toBe(true);
    expect(text('tune')).toBe('TX FM 10 W · 7 s');
    expect(text('ptt')).toBe('PTT');
    expect(document.getElementById('tune')?.title).toBe('Clicca per interrompere');
    expect(logLines()).toContainEqual(['info', 'TUNE: portante FM 10 W per 7 s su 14.074.000']);
    await vi.advanceTimersByTimeAsync(1000);
    expect(text('tune')).toBe('TX FM 10 W · 6 s');

    await vi.advanceTimersByTimeAsync(6000);
    expect(sentHex().slice(5)).toEqual(['1C 00 00']);
    expect(m.S.tx).toBe(false);
    expect(text('tune')).toBe('TUNE');

    await vi.advanceTimersByTimeAsync(5000);
    expect(sentHex().slice(5)).toEqual(['1C 00 00', '06 01 02', '1A 06 01 02', '14 0A 01 28', '14 0A', '14 0A 01 28', '14 0A']);
    expect(powerSlider().value).toBe('128');
    expect(toasts()).toEqual(['TUNE terminato: di nuovo in ricezione in USB-D']);
    expect(m.tune.TUNE.phase).toBe('idle');
  });

  it('uses full power on a 10 W radio', () => {
    expect(m.tune.tuneLevel(10)).toBe(255);
    expect(m.tune.tuneLevel(100)).toBe(26);
  });

  it('warns when the radio never confirms the power after four attempts', async () => {
    radio.power = [128, 26];
    await start();
    await vi.advanceTimersByTimeAsync(12_000); // before the toasts go away by themselves
    expect(sentHex().filter((h) => h === '14 0A 01 28')).toHaveLength(4);
    expect(powerSlider().value).toBe('128');
    expect(logLines()).toContainEqual(['warn', 'TUNE: la radio non ha confermato il ritorno alla potenza di prima (50 W): controllala']);
    expect(toasts()).toEqual(['Controlla la potenza: la radio non ha confermato il ritorno a 50 W', 'TUNE terminato: di nuovo in ricezione in USB']);
  });

  it('a second press aborts it', async () => {
    await start();
    await vi.advanceTimersByTimeAsync(2000);
    const abort = m.tune.tunePress(() => true);
    await vi.advanceTimersByTimeAsync(0);
    expect(m.S.tx).toBe(false);
    await vi.advanceTimersByTimeAsync(3000);
    await abort;
    expect(toasts()).toEqual(['TUNE interrotto: di nuovo in ricezione']);
    expect(sentHex().filter((h) => h === '1C 00 00')).toHaveLength(1);
  });

  it('a disconnect stops the countdown and everything after it', async () => {
    await start();
    const before = radio.sent.length;
    m.S.connected = false;
    m.S.tx = false;
    m.hooks.stopTxTimers();
    m.hooks.renderTx();
    await vi.advanceTimersByTimeAsync(15_000);
    expect(radio.sent).toHaveLength(before);
    expect(m.S.tuning).toBe(false);
    expect(text('tune')).toBe('TUNE');
  });
});

describe('tuner button', () => {
  it.each([
    { atu: 0, cmd: '1C 01 01', after: 1, label: 'ATU ON' },
    { atu: 1, cmd: '1C 01 00', after: 0, label: 'ATU OFF' },
    { atu: 2, cmd: '1C 01 00', after: 0, label: 'ATU OFF' },
  ])('from $atu sends $cmd', async ({ atu, cmd, after, label }) => {
    m.S.atu = atu;
    document.getElementById('atu-btn')?.click();
    await vi.advanceTimersByTimeAsync(0);
    expect(sentHex()).toEqual([cmd]);
    expect(m.S.atu).toBe(after);
    expect(text('atu-btn')).toBe(label);
  });
});

describe('RF scope pane', () => {
  const bcd = (n: number): number => parseInt(String(n).padStart(2, '0'), 16);
  const sweep = (): number[][] => [
    [0x00, 0x00, 0x01, bcd(3), 0x00, 0x00, 0x00, 0x10, 0x14, 0x00, 0x00, 0x50, 0x02, 0x00, 0x00, 0x00],
    [0x00, 0x00, 0x02, bcd(3), 10, 20],
    [0x00, 0x00, 0x03, bcd(3), 30, 40],
  ];

  it('draws complete sweeps only while its tab is shown', () => {
    const pane = document.getElementById('spec-rf')!;
    const dbg = window.KVN_DEBUG!.scope!;
    const before = dbg.sweeps;
    pane.hidden = true;
    for (const p of sweep()) m.hooks.onScope(p);
    expect(dbg.sweeps).toBe(before);
    pane.hidden = false;
    for (const p of sweep()) m.hooks.onScope(p);
    expect(dbg.sweeps).toBe(before + 1);
    expect(text('scope-range')).toBe('14.075.000 – 14.125.000');
    expect([...document.querySelectorAll('#scope-labels span')].map((s) => s.textContent)).toEqual(['14083', '14092', '14100', '14108', '14117']);
  });

  it('switches the data output on and off and sets the span', async () => {
    const btn = document.getElementById('scope-btn') as HTMLButtonElement;
    expect(btn.textContent).toBe('Attiva spettro RF');
    btn.disabled = false;
    btn.click();
    await vi.advanceTimersByTimeAsync(0);
    expect(btn.textContent).toBe('Disattiva spettro RF');
    btn.click();
    await vi.advanceTimersByTimeAsync(0);
    const span = document.getElementById('scope-span') as HTMLSelectElement;
    expect(span.value).toBe('25000');
    span.value = '2500';
    span.dispatchEvent(new Event('change'));
    await vi.advanceTimersByTimeAsync(0);
    expect(sentHex()).toEqual(['27 10 01', '27 11 01', '27 11 00', '27 14 00 00', '27 15 00 00 25 00 00 00']);
  });

  it('a link that ends switches the button back', () => {
    m.S.scopeOn = true;
    m.hooks.renderTx();
    expect(text('scope-btn')).toBe('Disattiva spettro RF');
    m.S.scopeOn = false;
    m.hooks.renderTx();
    expect(text('scope-btn')).toBe('Attiva spettro RF');
  });
});
