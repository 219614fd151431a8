// @vitest-environment happy-dom
// Texts and small decisions of the link: pill, radio label, banner, ports, addresses.
import { describe, expect, it, vi } from 'vitest';
import { freshModules } from './support/page';

describe('status pill while connected', () => {
  const NOW = 1_000_000;
  it.each([
    { native: true, set: { lastRx: NOW - 1000 }, pill: ['on', 'Connesso'] },
    { native: true, set: { lastRx: NOW - 4001 }, pill: ['warn', 'Connesso · la radio ha smesso di rispondere'] },
    { native: false, set: { lastRx: 0 }, pill: ['warn', 'Connesso · solo invio (nessuna risposta)'] },
    { native: false, set: { lastRx: NOW, stalled: true }, pill: ['warn', 'Porta ferma · controlla COM e radio'] },
    { native: false, set: { sendOnly: true }, pill: ['on', 'Connesso · solo invio'] },
    { native: false, set: { sendOnly: true, stalled: true }, pill: ['warn', 'Porta ferma · controlla COM e radio'] },
  ])('native=$native $set -> $pill', async ({ native, set, pill }) => {
    const m = await freshModules(native);
    Object.assign(m.S, { connected: true }, set);
    const { linkPill } = await import('../src/panel/watch');
    expect(linkPill(NOW)).toEqual(pill);
  });
});

describe('radio label', () => {
  it.each([
    { model: 'ic7300', addr: 0x94, label: 'IC-7300 · 94h' },
    { model: 'ic7300', addr: 0xb6, label: 'IC-7300MK2 · B6h' },
    { model: 'ic7610', addr: 0x98, label: 'IC-7610 · 98h' },
    { model: 'ic705', addr: 0xa4, label: 'IC-705 · A4h' },
    { model: 'ic7300', addr: 0x5e, label: 'Icom · 5Eh' },
    { model: 'ft991a', addr: 0x94, label: 'FT-991A · CAT Yaesu' },
    { model: 'hamlib', addr: 0x94, label: 'Hamlib · Hamlib' },
    { model: 'nonsense', addr: 0x94, label: 'IC-7300 · 94h' },
  ])('$model at $addr', async ({ model, addr, label }) => {
    const m = await freshModules(false);
    m.SET.model = model;
    const { radioLabel } = await import('../src/panel/controls');
    expect(radioLabel(addr)).toBe(label);
  });
});

describe('compatibility banner', () => {
  it.each([
    { secure: true, serial: true, text: '' },
    { secure: false, serial: true, text: 'Attenzione: la pagina non è in HTTPS. Il controllo della radio non sarà disponibile.' },
    {
      secure: false,
      serial: false,
      text: 'Attenzione: la pagina non è in HTTPS; questo browser non supporta Web Serial (usa Chrome o Edge desktop). Il controllo della radio non sarà disponibile.',
    },
  ])('secure=$secure serial=$serial', async ({ secure, serial, text }) => {
    document.body.innerHTML = '<div id="compat" hidden></div>';
    await freshModules(false);
    const { compatIssues, showCompatBanner } = await import('../src/panel/controls');
    showCompatBanner(compatIssues(secure, serial));
    const el = document.getElementById('compat') as HTMLElement;
    expect(el.textContent).toBe(text);
    expect(el.hidden).toBe(text === '');
  });
});

describe('connect details', () => {
  it.each([
    ['Ricerca radio su COM3 a 115200 baud…', 'Ricerca radio su COM3 a 115200 baud…'],
    ['La radio non risponde: provo ad accenderla', 'La radio non risponde: provo ad accenderla…'],
    ['Attendi...', 'Attendi…'],
    ['Attendi……', 'Attendi…'],
  ])('progress %j -> %j', async (msg, text) => {
    await freshModules(true);
    const { progressText } = await import('../src/panel/native-link');
    expect(progressText(msg)).toBe(text);
  });

  it.each([
    { addr: 'auto', custom: '', want: null },
    { addr: '98', custom: '', want: 0x98 },
    { addr: 'custom', custom: 'a4', want: 0xa4 },
    { addr: 'custom', custom: '', want: null },
    { addr: 'custom', custom: 'xyz', want: null },
    { addr: 'custom', custom: '123', want: null },
  ])('fixed address $addr/$custom -> $want', async ({ addr, custom, want }) => {
    await freshModules(false);
    const { fixedAddr } = await import('../src/panel/serial-link');
    expect(fixedAddr(addr, custom)).toBe(want);
  });

  it('offers the network link only for models that have it', async () => {
    const m = await freshModules(true);
    const { portOptions } = await import('../src/panel/native-link');
    m.SET.lan.host = '10.0.0.7';
    expect(portOptions([{ port: 'COM7', name: 'USB Audio CODEC (COM7)', icom: true }])).toEqual([
      ['auto', 'Porta: automatica'],
      ['LAN', '🌐 Rete: 10.0.0.7'],
      ['COM7', 'USB Audio CODEC (COM7)  ← radio'],
    ]);
    m.SET.model = 'ft710';
    expect(portOptions([]).map(([v]) => v)).toEqual(['auto']);
  });

  it('the port list starts from the saved choice and then keeps the selection', async () => {
    const m = await freshModules(true, { ic7_settings: { port: 'LAN', lan: { host: '10.0.0.7' } } });
    document.body.innerHTML = '<select id="port"><option value="auto">Porta: automatica</option></select>';
    vi.stubGlobal('fetch', async () => ({ json: async () => ({ ok: true, ports: [{ port: 'COM7', name: 'IC-7300', icom: true }] }) }));
    const { nativePorts } = await import('../src/panel/native-link');
    const sel = document.getElementById('port') as HTMLSelectElement;
    await nativePorts();
    expect(sel.value).toBe('LAN');
    sel.value = 'COM7';
    await nativePorts();
    expect(sel.value).toBe('COM7');
    expect(m.SET.port).toBe('LAN'); // saved only when connecting
    vi.unstubAllGlobals();
  });

  it('power frames: wake-up bytes then 18 01; 18 00 alone', async () => {
    await freshModules(false);
    const { powerBytes } = await import('../src/panel/link');
    const on = powerBytes(true, 0x94);
    expect(on).toHaveLength(157);
    expect(on.slice(0, 150).every((b) => b === 0xfe)).toBe(true);
    expect(on.slice(150)).toEqual([0xfe, 0xfe, 0x94, 0xe0, 0x18, 0x01, 0xfd]);
    expect(powerBytes(false, 0xa4)).toEqual([0xfe, 0xfe, 0xa4, 0xe0, 0x18, 0x00, 0xfd]);
  });
});
