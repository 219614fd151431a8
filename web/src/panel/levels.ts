// Level sliders: one 14h sub-command each, thinned to one command per
// LEVEL_THROTTLE_MS, remembered in `SET` as "lv" + sub-command.

import { all, make } from '../core/dom';
import { SET, saveSet } from '../core/settings';
import { throttle } from '../core/throttle';
import { tr } from '../core/tr';
import { civ } from './civ';
import { lvlEnc } from './codec';
import { hex2, radioDef } from './radios';

export const LEVEL_THROTTLE_MS = 70;
/** A local move wins over the radio's reports for this long. */
export const SLIDER_BUSY_MS = 900;

export type LevelFormat = '' | 'watt' | 'wpm' | 'pitch' | 'pbt' | 'comp' | 'bkdelay';
export type LevelGroup = 'rx' | 'meters' | 'tx' | 'cw' | 'dsp';

export interface SliderDef {
  sub: number;
  label: string;
  initial: number;
  format: LevelFormat;
  group: LevelGroup;
}

export const SLIDERS: readonly SliderDef[] = [
  { sub: 0x01, label: 'Volume AF', initial: 100, format: '', group: 'rx' },
  { sub: 0x02, label: 'Guadagno RF', initial: 255, format: '', group: 'rx' },
  { sub: 0x03, label: 'Squelch', initial: 0, format: '', group: 'rx' },
  { sub: 0x06, label: 'Livello NR', initial: 128, format: '', group: 'rx' },
  { sub: 0x0a, label: 'Potenza RF', initial: 128, format: 'watt', group: 'meters' },
  { sub: 0x0b, label: 'Guadagno microfono', initial: 128, format: '', group: 'tx' },
  { sub: 0x0e, label: 'Livello compressore', initial: 0, format: 'comp', group: 'tx' },
  { sub: 0x15, label: 'Monitor', initial: 128, format: '', group: 'tx' },
  { sub: 0x16, label: 'Guadagno VOX', initial: 128, format: '', group: 'tx' },
  { sub: 0x17, label: 'Anti-VOX', initial: 128, format: '', group: 'tx' },
  { sub: 0x0c, label: 'Velocità keyer', initial: 100, format: 'wpm', group: 'cw' },
  { sub: 0x09, label: 'Tono CW (pitch)', initial: 128, format: 'pitch', group: 'cw' },
  { sub: 0x0f, label: 'Ritardo break-in', initial: 50, format: 'bkdelay', group: 'cw' },
  { sub: 0x07, label: 'Twin PBT interno', initial: 128, format: 'pbt', group: 'dsp' },
  { sub: 0x08, label: 'Twin PBT esterno', initial: 128, format: 'pbt', group: 'dsp' },
  { sub: 0x12, label: 'Livello NB', initial: 128, format: '', group: 'dsp' },
  { sub: 0x0d, label: 'Notch manuale (posizione)', initial: 128, format: '', group: 'dsp' },
];

const comma = (s: string): string => s.replace('.', ',');

/** Watts for the model's full scale: tenths with a decimal comma below 20 W full scale, else whole watts. */
export function fmtW(w: number, maxW: number = radioDef().maxW): string {
  if (maxW < 20) return `${comma(String(Math.round(w * 10) / 10))} W`;
  return `${Math.round(w)} W`;
}

/** The label of a slider value 0..255 in the given format. */
export function levelText(format: LevelFormat, v: number, maxW: number = radioDef().maxW): string {
  switch (format) {
    case 'watt':
      return fmtW((v / 255) * maxW, maxW);
    case 'wpm':
      return `${Math.round(6 + (42 * v) / 255)} WPM`;
    case 'pitch':
      return `${Math.round(300 + (600 * v) / 255)} Hz`;
    case 'pbt': {
      const hz = Math.round((((v - 128) / 128) * 1200) / 25) * 25 || 0;
      return `${hz > 0 ? '+' : ''}${hz} Hz`;
    }
    case 'comp':
      return `${Math.round((10 * v) / 255)}/10`;
    case 'bkdelay':
      return `${comma((2 + (11 * v) / 255).toFixed(1))} d`;
    default:
      return `${Math.round((v / 255) * 100)}%`;
  }
}

const busy = new WeakMap<HTMLInputElement, number>();
const settingKey = (sub: number): string => `lv${hex2(sub)}`;
const sliderFor = (sub: number): HTMLInputElement | null =>
  document.querySelector<HTMLInputElement>(`input[data-lvl="${hex2(sub)}"]`);

/** Rewrites a slider's label from its value. */
export function levelLabel(slider: HTMLInputElement): void {
  const out = slider.closest('.lv')?.querySelector('.lv-val');
  if (out) out.textContent = levelText((slider.dataset.fmt ?? '') as LevelFormat, Number(slider.value));
}

/** A level from the radio; ignored while the slider was moved here less than SLIDER_BUSY_MS ago. */
export function onLevel(sub: number, value: number): void {
  if (typeof document === 'undefined') return;
  const slider = sliderFor(sub);
  if (!slider) return;
  if (Date.now() - (busy.get(slider) ?? -Infinity) < SLIDER_BUSY_MS) return;
  slider.value = String(Math.min(255, Math.max(0, value)));
  levelLabel(slider);
}

/** Marks the slider as being moved here (also used before asking the radio for a fresh value). */
export function markBusy(slider: HTMLInputElement, at = Date.now()): void {
  busy.set(slider, at);
}

export function clearBusy(sub: number): void {
  const s = sliderFor(sub);
  if (s) busy.delete(s);
}

function onMove(slider: HTMLInputElement, sub: number): void {
  markBusy(slider);
  levelLabel(slider);
  SET[settingKey(sub)] = Number(slider.value);
  saveSet();
  throttle(`lv${hex2(sub)}`, () => void civ([0x14, sub, ...lvlEnc(Number(slider.value))]), LEVEL_THROTTLE_MS);
}

/** Builds every slider into its group's container (data-lv-group) and restores the saved values (not sent). */
export function initLevels(): void {
  for (const def of SLIDERS) {
    const box = document.querySelector(`[data-lv-group="${def.group}"]`);
    if (!box) continue;
    const row = make('label', 'lv');
    const name = make('span', 'lv-name');
    name.dataset.tr = def.label;
    name.textContent = tr(def.label);
    const input = make('input');
    input.type = 'range';
    input.min = '0';
    input.max = '255';
    input.step = '1';
    input.dataset.lvl = hex2(def.sub);
    input.dataset.civ = '';
    if (def.format) input.dataset.fmt = def.format;
    const saved = SET[settingKey(def.sub)];
    input.value = String(typeof saved === 'number' && saved >= 0 && saved <= 255 ? saved : def.initial);
    const val = make('output', 'lv-val');
    row.append(name, input, val);
    box.append(row);
    levelLabel(input);
    input.addEventListener('input', () => onMove(input, def.sub));
  }
}

/** Relabels every slider (after a model change: the watt scale). */
export function relabelLevels(): void {
  for (const s of all<HTMLInputElement>('input[data-lvl]')) levelLabel(s);
}

/** The slider of a 14h sub-command. */
export const levelSlider = sliderFor;
