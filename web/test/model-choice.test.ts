// @vitest-environment happy-dom
// The radio model chooser and the Hamlib fields, in the program and in a
// plain browser: what is offered, what is kept, what a connect sends.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshModules, loadMarkup, logLines, toasts } from './support/page';

type Mods = Awaited<ReturnType<typeof freshModules>>;
let m: Mods;
let replies: Record<string, unknown>;
let fetchMock: ReturnType<typeof vi.fn>;

const MODELS = {
  ok: true,
  version: 'Hamlib 4.5.4',
  models: [
    { id: 1035, mfg: 'Yaesu', model: 'FT-991', status: 'Stable' },
    { id: 3073, mfg: 'Icom', model: 'IC-7300', status: 'Stable' },
    { id: 3085, mfg: 'Icom', model: 'IC-705', status: 'Beta' },
    { id: 2014, mfg: 'Kenwood', model: 'TS-2000', status: 'Stable' },
  ],
};

const $ = <T extends HTMLElement = HTMLElement>(sel: string) => document.querySelector<T>(sel) as T;
const choose = (sel: string, value: string) => {
  const el = $<HTMLSelectElement>(sel);
  el.value = value;
  el.dispatchEvent(new Event('change'));
};
const type = (sel: string, value: string) => {
  const el = $<HTMLInputElement>(sel);
  el.value = value;
  el.dispatchEvent(new Event('change'));
};
const options = (sel: string) => [...$<HTMLSelectElement>(sel).options].map((o) => [o.value, o.text]);
const calls = (path: string) =>
  fetchMock.mock.calls
    .filter(([url]) => new URL(String(url), 'http://127.0.0.1').pathname === path)
    .map(([, init]) => (init as RequestInit | undefined)?.body as string | undefined);
const saved = () => JSON.parse(localStorage.getItem('ic7_settings') ?? '{}');
const settle = () => vi.advanceTimersByTimeAsync(60);

async function start(native: boolean, stored: Record<string, unknown> = {}) {
  m = await freshModules(native, stored);
  m.panel.initPanel();
  await settle();
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  loadMarkup();
  replies = {
    '/api/ports': { ports: [{ port: '/tmp/rig', name: 'IC-7300 (rigsim)', icom: true }] },
    '/api/hamlib/models': MODELS,
    '/api/connect': {
      ok: true,
      port: '/tmp/rig',
      baud: 115200,
      addr: 'E8',
      hamlib: true,
      radio: 'Icom IC-7300',
      maxHz: 74_800_000,
      modes: ['AM', 'CW', 'FM', 'LSB', 'PKTUSB', 'USB'],
    },
    '/api/tx': { ok: true },
    '/api/disconnect': { ok: true },
  };
  fetchMock = vi.fn(async (url: string) => {
    const path = new URL(url, 'http://127.0.0.1').pathname;
    return new Response(JSON.stringify(replies[path] ?? { ok: false, error: 'unknown' }));
  });
  vi.stubGlobal('fetch', fetchMock);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('radio model', () => {
  it('offers every radio and keeps the choice, with the speed and address it suits', async () => {
    await start(true, { ic7_settings: { baud: 9600, addr: 'B6' } });
    expect(options('#model').map(([, text]) => text)).toEqual([
      'IC-7300 · IC-7300MK2',
      'IC-7610',
      'IC-705',
      'FT-710',
      'Hamlib',
      'FTDX3000',
      'FT-991',
      'FT-991A',
    ]);
    expect($<HTMLSelectElement>('#model').value).toBe('ic7300');
    expect($('#hamlib').hidden).toBe(true);

    choose('#model', 'ft991a');
    expect(saved()).toMatchObject({ model: 'ft991a', baud: 38400, addr: 'auto' });
    await settle();
    // No network link for this radio.
    expect(options('#port').map(([v]) => v)).toEqual(['auto', '/tmp/rig']);
    $<HTMLButtonElement>('#connect').click();
    await settle();
    expect(JSON.parse(String(calls('/api/connect')[0]))).toEqual({ port: 'auto', baud: 38400, addr: 'auto', model: 'ft991a' });
    expect(calls('/api/hamlib/models')).toEqual([]);
  });
});

describe('Hamlib model', () => {
  it('maker then model, speed, keying and extra parameters go into the settings and the connect', async () => {
    await start(true);
    choose('#model', 'hamlib');
    await settle();
    expect($('#hamlib').hidden).toBe(false);
    expect(calls('/api/hamlib/models')).toHaveLength(1);
    expect($('#hl-msg').textContent).toBe('4 modelli · Hamlib 4.5.4 · «Beta» o «Untested»: supporto meno provato.');
    expect(options('#hl-mfg')).toEqual([['', '—'], ['Icom', 'Icom'], ['Kenwood', 'Kenwood'], ['Yaesu', 'Yaesu']]);
    expect(options('#hl-model')).toEqual([['', '—']]);

    choose('#hl-mfg', 'Icom');
    expect(options('#hl-model')).toEqual([['', '—'], ['3085', 'IC-705 (Beta) · #3085'], ['3073', 'IC-7300 · #3073']]);
    expect(saved().hamlib).toMatchObject({ model: 0 });
    choose('#hl-model', '3073');
    choose('#hl-baud', '115200');
    expect($<HTMLInputElement>('#hl-pttport').hidden).toBe(true);
    choose('#hl-ptt', 'DTR');
    expect($<HTMLInputElement>('#hl-pttport').hidden).toBe(false);
    type('#hl-pttport', ' /dev/ttyUSB1 ');
    type('#hl-extra', 'timeout=1000');
    choose('#hl-ptt', 'RIG');
    expect($<HTMLInputElement>('#hl-pttport').hidden).toBe(true);
    const hamlib = { model: 3073, name: 'Icom IC-7300', baud: 115200, ptt: 'RIG', pttPort: '/dev/ttyUSB1', extra: 'timeout=1000' };
    expect(saved().hamlib).toEqual(hamlib);
    // A maker with a single model leaves nothing to choose.
    choose('#hl-mfg', 'Kenwood');
    expect(saved().hamlib).toMatchObject({ model: 2014, name: 'Kenwood TS-2000' });
    choose('#hl-mfg', 'Icom');
    expect(saved().hamlib).toMatchObject({ model: 0, name: '' });
    choose('#hl-model', '3073');

    choose('#port', '/tmp/rig');
    $<HTMLButtonElement>('#connect').click();
    expect($<HTMLSelectElement>('#model').disabled).toBe(true);
    await settle();
    expect(JSON.parse(String(calls('/api/connect')[0]))).toEqual({ port: '/tmp/rig', baud: 115200, addr: 'auto', model: 'hamlib', hamlib });
    expect(m.S.addr).toBe(0xe8);
    expect($('#radio-id').textContent).toBe('Icom IC-7300 · Hamlib');
    expect(logLines()).toContainEqual(['info', 'Korvane v1.8.3 · collegato a /tmp/rig (Hamlib, 115200 baud)']);
    for (const id of ['model', 'hl-mfg', 'hl-model', 'hl-baud', 'hl-ptt', 'hl-extra']) expect($<HTMLSelectElement>(`#${id}`).disabled).toBe(true);
    // The bands above the radio's reach go away.
    expect($('[data-band="2"]').hidden).toBe(true);
    expect($('[data-band="6"]').hidden).toBe(false);

    $<HTMLButtonElement>('#disconnect').click();
    await settle();
    expect($<HTMLSelectElement>('#hl-model').disabled).toBe(false);
    expect(calls('/api/hamlib/models')).toHaveLength(1); // read once
  });

  it('the radio label uses the name the program reports', async () => {
    await start(true, { ic7_settings: { model: 'hamlib', hamlib: { model: 3073, name: 'Icom IC-7300' } } });
    replies['/api/connect'] = { ...(replies['/api/connect'] as object), radio: 'modello Hamlib 3073' };
    $<HTMLButtonElement>('#connect').click();
    await settle();
    expect($('#radio-id').textContent).toBe('modello Hamlib 3073 · Hamlib');
  });

  it('a saved choice is shown at start, even when the program lists nothing', async () => {
    replies['/api/hamlib/models'] = { ok: true, models: [], version: '' };
    await start(true, { ic7_settings: { model: 'hamlib', hamlib: { model: 1049, name: 'Yaesu FT-710', ptt: 'RTS', pttPort: 'COM7' } } });
    expect($<HTMLSelectElement>('#model').value).toBe('hamlib');
    expect($<HTMLSelectElement>('#hl-mfg').value).toBe('Yaesu');
    expect(options('#hl-model')).toEqual([['', '—'], ['1049', 'FT-710 · #1049']]);
    expect($<HTMLSelectElement>('#hl-model').value).toBe('1049');
    expect($<HTMLSelectElement>('#hl-ptt').value).toBe('RTS');
    expect($<HTMLInputElement>('#hl-pttport').value).toBe('COM7');
    expect($('#hl-msg').textContent).toBe('0 modelli');
  });

  it('a failed listing is told once, and read again when Hamlib is picked again', async () => {
    replies['/api/hamlib/models'] = { ok: false, error: 'Hamlib non trovato (/opt/hamlib/rigctl): No such file or directory' };
    await start(true);
    choose('#model', 'hamlib');
    await settle();
    const text = 'Hamlib non disponibile: Hamlib non trovato (/opt/hamlib/rigctl): No such file or directory';
    expect(toasts()).toEqual([text]);
    expect($('#toasts .toast').className).toBe('toast k-err');
    expect($('#hl-msg').textContent).toBe(text);
    expect(logLines()).toContainEqual(['err', text]);
    choose('#hl-baud', '9600');
    await settle();
    expect(calls('/api/hamlib/models')).toHaveLength(1);

    replies['/api/hamlib/models'] = MODELS;
    choose('#model', 'ic7300');
    choose('#model', 'hamlib');
    await settle();
    expect(calls('/api/hamlib/models')).toHaveLength(2);
    expect(options('#hl-mfg')).toHaveLength(4);
    expect($('#hl-msg').className).toBe('note');
  });

  it('in a plain browser the Hamlib fields say where Hamlib works and stay locked', async () => {
    await start(false, { ic7_settings: { model: 'hamlib' } });
    expect($('#hamlib').hidden).toBe(false);
    expect($('#hl-msg').textContent).toBe("Hamlib è disponibile solo nell'applicazione per Windows.");
    expect($<HTMLSelectElement>('#hl-mfg').disabled).toBe(true);
    expect($<HTMLSelectElement>('#model').disabled).toBe(false);
    expect(fetchMock).not.toHaveBeenCalled();
  });
});
