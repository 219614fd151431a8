// The bar meters in #bars: one row per 15h meter, its bar and its text.

import { byId, make } from '../core/dom';
import { tr } from '../core/tr';
import { fmtW } from './levels';
import { METERS, type MeterDef, S_LABELS, readMeter } from './meter-scale';
import { hex2, radioDef } from './radios';

/** Cleared on every return to receive (the supply voltage stays). */
const TX_SUBS: readonly number[] = [0x11, 0x12, 0x13, 0x14, 0x16];

const row = (sub: number): HTMLElement | null =>
  byId('bars')?.querySelector<HTMLElement>(`[data-meter="${hex2(sub)}"]`) ?? null;

function setBar(sub: number, fraction: number, text: string): void {
  const r = row(sub);
  if (!r) return;
  const fill = r.querySelector<HTMLElement>('.bar-fill');
  if (fill) fill.style.width = `${(fraction * 100).toFixed(1)}%`;
  const out = r.querySelector('.bar-txt');
  if (out && out.textContent !== text) out.textContent = text;
}

function buildRow(def: MeterDef): HTMLElement {
  const r = make('div', 'bar-row');
  r.dataset.meter = hex2(def.sub);
  const track = make('div', 'bar');
  track.append(make('div', 'bar-fill'));
  if (def.sub === 0x02) {
    const scale = make('div', 'bar-scale');
    for (const l of S_LABELS) {
      const mark = make('span', l.text.startsWith('+') ? 'over' : '', l.text);
      mark.style.left = `${(l.pos * 100).toFixed(1)}%`;
      scale.append(mark);
    }
    track.append(scale);
  }
  r.append(make('span', 'bar-name', def.label), track, make('output', 'bar-txt', '—'));
  return r;
}

export function buildBars(): void {
  const box = byId('bars');
  if (!box) return;
  box.replaceChildren(...METERS.map(buildRow));
  resetTxBars();
}

/** A 15h reading for its bar; subs without a bar are ignored. */
export function showMeter(def: MeterDef, v: number): void {
  const r = readMeter(def, v, radioDef().maxW);
  setBar(def.sub, r.bar, r.text);
}

/** Back to receive: the transmit bars to zero. */
export function resetTxBars(): void {
  for (const sub of TX_SUBS) setBar(sub, 0, sub === 0x11 ? fmtW(0) : tr('—'));
}
