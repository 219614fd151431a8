// The radio model chooser under the header and, for the Hamlib row, the
// Hamlib model (maker, then model), speed, keying and extra parameters. All
// of it is kept in `SET` and applies at the next connect.

import { NATIVE, napi } from '../core/api';
import { byId, make, show } from '../core/dom';
import { log } from '../core/log';
import { SET, saveSet } from '../core/settings';
import { S } from '../core/state';
import { toast } from '../core/toast';
import { tr } from '../core/tr';
import { renderBandMenu } from './band-menu';
import {
  HAMLIB_BAUDS,
  type HamlibList,
  type HamlibSettings,
  PTT_MODES,
  hamlibName,
  hamlibSettings,
  listText,
  makers,
  modelText,
  modelsOf,
  parseModels,
  pttNeedsPort,
  withChoice,
} from './hamlib';
import { hooks } from './hooks';
import { nativePorts } from './native-link';
import { RADIOS, modelKey, radioDef } from './radios';

/** The Hamlib row's own name, shown while no Hamlib model is chosen. */
const HAMLIB_ROW_NAME = RADIOS.hamlib?.name ?? 'Hamlib';

let list: HamlibList | null = null;
let loading: Promise<HamlibList | null> | null = null;
/** The last read failed: read again only when the operator picks Hamlib again. */
let failed = false;
/** The maker shown in the chooser while none of its models is chosen yet. */
let shownMfg = '';
/** The chooser's message, rebuilt on a change of language. */
let message: { text: () => string; err: boolean } = { text: () => '', err: false };

const sel = (id: string): HTMLSelectElement | null => byId<HTMLSelectElement>(id);
const input = (id: string): HTMLInputElement | null => byId<HTMLInputElement>(id);

function fillSelect(el: HTMLSelectElement | null, opts: ReadonlyArray<readonly [string, string]>, value: string): void {
  if (!el) return;
  el.replaceChildren(
    ...opts.map(([v, text]) => {
      const o = make('option', '', text);
      o.value = v;
      return o;
    }),
  );
  el.value = opts.some(([v]) => v === value) ? value : (opts[0]?.[0] ?? '');
}

function setMessage(text: () => string, err = false): void {
  message = { text, err };
  const el = byId('hl-msg');
  if (!el) return;
  el.textContent = text();
  el.classList.toggle('err', err);
}

function saveHamlib(patch: Partial<HamlibSettings>): HamlibSettings {
  const next = { ...hamlibSettings(SET.hamlib), ...patch };
  SET.hamlib = { ...next };
  saveSet();
  return next;
}

/**
 * The program's list of Hamlib models, read once. A failure is shown once and
 * the list is read again when the operator picks the Hamlib model again.
 */
export function loadHamlibModels(): Promise<HamlibList | null> {
  if (list) return Promise.resolve(list);
  if (failed) return Promise.resolve(null);
  if (!NATIVE) {
    setMessage(() => tr("Hamlib è disponibile solo nell'applicazione per Windows."));
    return Promise.resolve(null);
  }
  if (loading) return loading;
  setMessage(() => tr('Lettura dei modelli Hamlib…'));
  loading = napi('/api/hamlib/models').then((r) => {
    loading = null;
    const got = parseModels(r);
    if ('error' in got) {
      failed = true;
      const text = (): string => `${tr('Hamlib non disponibile')}: ${got.error}`;
      setMessage(text, true);
      toast(text(), 'err');
      log('err', text());
      return null;
    }
    list = got;
    setMessage(() => listText(got));
    renderHamlib();
    return got;
  });
  return loading;
}

/** Draws the Hamlib fields from `SET.hamlib` and the list. */
export function renderHamlib(): void {
  const saved = hamlibSettings(SET.hamlib);
  const models = withChoice(list?.models ?? [], saved);
  const chosen = models.find((m) => m.id === saved.model);
  if (chosen) shownMfg = chosen.mfg;
  const none = ['', '—'] as const;
  fillSelect(sel('hl-mfg'), [none, ...makers(models).map((k) => [k, k] as const)], shownMfg);
  fillSelect(
    sel('hl-model'),
    [none, ...modelsOf(models, shownMfg).map((m) => [String(m.id), modelText(m)] as const)],
    chosen ? String(chosen.id) : '',
  );
  fillSelect(
    sel('hl-baud'),
    HAMLIB_BAUDS.map((b) => [String(b), b ? String(b) : tr('predefinita')] as const),
    String(saved.baud),
  );
  fillSelect(sel('hl-ptt'), PTT_MODES.map((p) => [p, p] as const), saved.ptt);
  const pttPort = input('hl-pttport');
  if (pttPort) {
    if (document.activeElement !== pttPort) pttPort.value = saved.pttPort;
    pttPort.hidden = !pttNeedsPort(saved.ptt);
  }
  const extra = input('hl-extra');
  if (extra && document.activeElement !== extra) extra.value = saved.extra;
}

/**
 * Adapts the page to the chosen model: the chooser, the Hamlib fields (and
 * their list) and the bands. While no link is up, the chosen Hamlib model
 * names the Hamlib row.
 */
export function renderModelUI(): void {
  const hl = RADIOS.hamlib;
  if (hl && !S.connected) hl.name = hamlibSettings(SET.hamlib).name || HAMLIB_ROW_NAME;
  const model = sel('model');
  if (model) model.value = modelKey();
  const hamlib = radioDef().hamlib;
  show(byId('hamlib'), hamlib);
  if (hamlib) {
    renderHamlib();
    void loadHamlibModels();
  }
  renderBandMenu();
}

/** The operator picks another radio model. */
export function chooseModel(key: string): void {
  const def = RADIOS[key];
  if (!def || S.connected || S.connecting) return;
  SET.model = key;
  failed = false;
  // The speed and the address of the previous model rarely suit the new one.
  if (def.baud > 0) SET.baud = def.baud;
  SET.addr = 'auto';
  saveSet();
  renderModelUI();
  if (NATIVE) void nativePorts(); // the network link is offered only for some models
}

function chooseMaker(mfg: string): void {
  shownMfg = mfg;
  const saved = hamlibSettings(SET.hamlib);
  const models = modelsOf(withChoice(list?.models ?? [], saved), mfg);
  if (!models.some((m) => m.id === saved.model)) {
    // A maker with a single model leaves nothing to choose.
    const only = models.length === 1 ? models[0] : undefined;
    saveHamlib(only ? { model: only.id, name: hamlibName(only) } : { model: 0, name: '' });
  }
  renderModelUI();
}

function chooseHamlibModel(id: number): void {
  const m = withChoice(list?.models ?? [], hamlibSettings(SET.hamlib)).find((x) => x.id === id);
  saveHamlib(m ? { model: m.id, name: hamlibName(m) } : { model: 0, name: '' });
  renderModelUI();
}

export function initModelChoice(): void {
  const model = sel('model');
  if (model) {
    fillSelect(
      model,
      Object.entries(RADIOS).map(([key, def]) => [key, key === 'hamlib' ? HAMLIB_ROW_NAME : def.name] as const),
      modelKey(),
    );
    model.addEventListener('change', () => chooseModel(model.value));
  }
  sel('hl-mfg')?.addEventListener('change', (ev) => chooseMaker((ev.target as HTMLSelectElement).value));
  sel('hl-model')?.addEventListener('change', (ev) => chooseHamlibModel(Number((ev.target as HTMLSelectElement).value) || 0));
  sel('hl-baud')?.addEventListener('change', (ev) => saveHamlib({ baud: Number((ev.target as HTMLSelectElement).value) || 0 }));
  sel('hl-ptt')?.addEventListener('change', (ev) => {
    saveHamlib({ ptt: hamlibSettings({ ptt: (ev.target as HTMLSelectElement).value }).ptt });
    renderHamlib();
  });
  for (const [id, key] of [
    ['hl-pttport', 'pttPort'],
    ['hl-extra', 'extra'],
  ] as const) {
    input(id)?.addEventListener('change', (ev) => saveHamlib({ [key]: (ev.target as HTMLInputElement).value.trim() }));
  }
  window.addEventListener('kvn-lang', () => {
    if (radioDef().hamlib) renderHamlib();
    setMessage(message.text, message.err);
  });
  hooks.renderModel = renderModelUI;
  renderModelUI();
}
