// Hamlib's radio models as the program lists them, and the Hamlib settings
// sent with a connect.

import type { Reply } from '../core/api';
import { tr } from '../core/tr';

export interface HamlibModel {
  id: number;
  mfg: string;
  model: string;
  status: string;
}

export interface HamlibList {
  models: HamlibModel[];
  version: string;
}

/** How the radio is keyed: by CAT command, by a serial control line, or not at all. */
export const PTT_MODES = ['RIG', 'RTS', 'DTR', 'NONE'] as const;
export type PttMode = (typeof PTT_MODES)[number];

/** Serial speeds offered; 0 leaves the speed to the Hamlib model. */
export const HAMLIB_BAUDS: readonly number[] = [0, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200];

/** The member "hamlib" of the connect request, as kept in `SET.hamlib`. */
export interface HamlibSettings {
  model: number;
  name: string;
  baud: number;
  ptt: PttMode;
  pttPort: string;
  extra: string;
}

const str = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');

/** The program's reply to /api/hamlib/models: the usable rows, or the error to show. */
export function parseModels(r: Reply): HamlibList | { error: string } {
  if (r.ok !== true || !Array.isArray(r.models)) {
    return { error: typeof r.error === 'string' && r.error ? r.error : tr('Risposta non valida dal programma') };
  }
  const models: HamlibModel[] = [];
  const seen = new Set<number>();
  for (const row of r.models as unknown[]) {
    if (row === null || typeof row !== 'object') continue;
    const o = row as Record<string, unknown>;
    const id = o.id;
    const mfg = str(o.mfg);
    const model = str(o.model);
    if (typeof id !== 'number' || !Number.isInteger(id) || id < 1 || seen.has(id) || !mfg || !model) continue;
    seen.add(id);
    models.push({ id, mfg, model, status: str(o.status) });
  }
  return { models, version: str(r.version) };
}

const byLower = (a: string, b: string): number => {
  const x = a.toLowerCase();
  const y = b.toLowerCase();
  return x < y ? -1 : x > y ? 1 : 0;
};

/** The makers, each once, in alphabetical order ignoring case. */
export function makers(models: readonly HamlibModel[]): string[] {
  return [...new Set(models.map((m) => m.mfg))].sort(byLower);
}

/** One maker's models, in alphabetical order ignoring case. */
export function modelsOf(models: readonly HamlibModel[], mfg: string): HamlibModel[] {
  return models.filter((m) => m.mfg === mfg).sort((a, b) => byLower(a.model, b.model));
}

/** An option of the model list: "IC-7300 · #3073", "FT-710 (Beta) · #1049". */
export const modelText = (m: HamlibModel): string =>
  `${m.model}${m.status && m.status !== 'Stable' ? ` (${m.status})` : ''} · #${m.id}`;

/** The display name sent to the program and shown in the radio label: maker and model. */
export const hamlibName = (m: HamlibModel): string => `${m.mfg} ${m.model}`;

/**
 * The list with the saved choice in it, so that a choice stays visible when
 * the program no longer lists it (or lists nothing). Its maker is the longest
 * listed maker that begins the saved name, else the name's first word.
 */
export function withChoice(models: readonly HamlibModel[], saved: HamlibSettings): HamlibModel[] {
  if (saved.model < 1 || models.some((m) => m.id === saved.model)) return [...models];
  const name = saved.name || `#${saved.model}`;
  const lower = name.toLowerCase();
  const known = makers(models)
    .filter((k) => lower.startsWith(`${k.toLowerCase()} `))
    .sort((a, b) => b.length - a.length)[0];
  const mfg = known ?? (name.split(/\s+/)[0] || name);
  const model = name.slice(mfg.length).trim() || name;
  return [...models, { id: saved.model, mfg, model, status: '' }];
}

const pttMode = (v: unknown): PttMode => {
  const up = str(v).toUpperCase();
  return (PTT_MODES as readonly string[]).includes(up) ? (up as PttMode) : 'RIG';
};

/** The saved Hamlib settings, whatever the record holds, in the shape the program reads. */
export function hamlibSettings(saved: Readonly<Record<string, unknown>> | null | undefined): HamlibSettings {
  const o = saved ?? {};
  const model = typeof o.model === 'number' && Number.isInteger(o.model) && o.model > 0 ? o.model : 0;
  const baud = typeof o.baud === 'number' && HAMLIB_BAUDS.includes(o.baud) ? o.baud : 0;
  return { model, name: str(o.name), baud, ptt: pttMode(o.ptt), pttPort: str(o.pttPort), extra: str(o.extra) };
}

/** A serial control line keys the radio, so a separate keying port may be named. */
export const pttNeedsPort = (ptt: PttMode): boolean => ptt === 'RTS' || ptt === 'DTR';

/** The message under the chooser once the list is in: count and version. */
export function listText(list: HamlibList): string {
  const n = list.models.length;
  const parts = [`${n} ${n === 1 ? tr('modello') : tr('modelli')}`];
  if (list.version) parts.push(list.version);
  if (list.models.some((m) => m.status === 'Beta' || m.status === 'Untested'))
    parts.push(tr('«Beta» o «Untested»: supporto meno provato.'));
  return parts.join(' · ');
}
