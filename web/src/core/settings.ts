// The settings record `SET`: kept in local storage under "ic7_settings" as
// JSON, read once at start and laid over `DEF_SET`; every change is written
// back whole with saveSet().

export const SETTINGS_KEY = 'ic7_settings';

export interface LanSettings {
  host: string;
  port: number;
  user: string;
  pass: string;
}

export interface Settings {
  model: string;
  readRadio: boolean;
  baud: number;
  addr: string;
  addrCustom: string;
  audioIn: string;
  audioOut: string;
  txEnabled: boolean;
  txEnabledApp: boolean;
  txTimeout: number;
  step: number;
  wfMax: number;
  wfFloor: number;
  wfRange: number;
  wfSpeed: number;
  monVol: number;
  /** Output device towards the radio ("" = the radio's sound card, found by its name). */
  txOut: string;
  /** Microphone for speech from the PC ("" = the system default). */
  txMic: string;
  /** Audio level towards the radio, 0..100 %. */
  txLevel: number;
  /** PTT with the PC microphone. */
  pcVoice: boolean;
  /** Own call sign. */
  myCall: string;
  /** Station position, when set. */
  qth: { lat: number; lon: number; src: string } | null;
  port: string;
  lan: LanSettings;
  hamlib: Record<string, unknown>;
  /** Keys added by other features (level sliders "lvXX", station data, …). */
  [key: string]: unknown;
}

export const DEF_SET: Readonly<Settings> = Object.freeze({
  model: 'ic7300',
  readRadio: false,
  baud: 115200,
  addr: 'auto',
  addrCustom: '',
  audioIn: '',
  audioOut: '',
  txEnabled: false,
  txEnabledApp: false,
  txTimeout: 180,
  step: 100,
  wfMax: 3000,
  wfFloor: -115,
  wfRange: 65,
  wfSpeed: 2,
  monVol: 70,
  txOut: '',
  txMic: '',
  txLevel: 50,
  pcVoice: false,
  myCall: '',
  qth: null,
  port: 'auto',
  lan: Object.freeze({ host: '', port: 50001, user: '', pass: '' }),
  hamlib: Object.freeze({}),
});

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

const isRecord = (v: unknown): v is Record<string, unknown> =>
  v !== null && typeof v === 'object' && !Array.isArray(v);

/** The saved settings laid over the defaults; unreadable data gives the defaults. */
export function loadSettings(store: Storage | null = storage()): Settings {
  const set = structuredClone(DEF_SET) as Settings;
  let saved: unknown = null;
  try {
    saved = JSON.parse(store?.getItem(SETTINGS_KEY) ?? 'null');
  } catch {
    saved = null;
  }
  if (!isRecord(saved)) return set;
  for (const [k, v] of Object.entries(saved)) {
    if (k === '__proto__' || k === 'constructor' || k === 'prototype') continue;
    const def = (DEF_SET as Record<string, unknown>)[k];
    // A saved value of the wrong type (an old or hand-edited record) keeps the default.
    // A null default (a value that may be absent, such as the station position) takes a record or null.
    if (def === null) {
      if (v !== null && !isRecord(v)) continue;
    } else if (def !== undefined && (typeof def !== typeof v || isRecord(def) !== isRecord(v))) continue;
    set[k] = isRecord(def) && isRecord(v) ? { ...def, ...v } : v;
  }
  return set;
}

export const SET: Settings = loadSettings();

/** Writes `SET` whole. Storage failures are ignored: the values last for this page. */
export function saveSet(store: Storage | null = storage()): void {
  try {
    store?.setItem(SETTINGS_KEY, JSON.stringify(SET));
  } catch {
    // storage full or unavailable
  }
}
