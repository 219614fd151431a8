// The radio's own RF scope in #spec-rf: on/off and span over CI-V 27h, sweeps
// drawn as a spectrum line and a waterfall, a click tunes the radio.

import { drawSpecLine, drawWfRow } from '../audio/paint';
import { byId, make, show } from '../core/dom';
import { S } from '../core/state';
import { tr } from '../core/tr';
import { civ } from './civ';
import { bcdEnc } from './codec';
import { setFreq } from './freq';
import { radioDef } from './radios';
import {
  DEFAULT_SPAN_HZ,
  SPANS_HZ,
  clickFreq,
  feedScope,
  markerPos,
  newScopeRecord,
  rangeText,
  scaleLabels,
  sweepLevels,
} from './scope-data';

export const SC = newScopeRecord();

/** What the page tests watch: sweeps drawn and the range last shown. */
export const SCOPE_DEBUG = { sweeps: 0, range: '' };

const MARKER_RED = '#ff4d4d';

const spanText = (hz: number): string => `± ${String(hz / 1000).replace('.', ',')} kHz`;

function paneVisible(): boolean {
  const pane = byId('spec-rf');
  return !!pane && !pane.hidden && document.visibilityState !== 'hidden';
}

/** A 27h payload from the radio. */
export function onScope(payload: number[]): void {
  const sweep = feedScope(SC, payload);
  if (sweep && paneVisible()) drawSweep(sweep);
}

/** Keeps a canvas's pixels matched to its size on screen. */
function fit(c: HTMLCanvasElement): void {
  const pr = Math.min(2, globalThis.devicePixelRatio || 1);
  const w = Math.round((c.clientWidth || 600) * pr);
  const h = Math.round((c.clientHeight || Number(c.dataset.h) || 100) * pr);
  if (c.width !== w || c.height !== h) {
    c.width = w;
    c.height = h;
  }
}

function drawSweep(sweep: readonly number[]): void {
  const values = sweepLevels(sweep);
  const spec = byId<HTMLCanvasElement>('scope-spec');
  const wf = byId<HTMLCanvasElement>('scope-wf');
  const pos = markerPos(SC.start, SC.end, S.freq);
  if (spec) {
    fit(spec);
    const ctx = spec.getContext('2d');
    if (ctx) drawSpecLine(spec, ctx, values, pos === null ? [] : [{ pos, color: MARKER_RED }]);
  }
  if (wf) {
    if (wf.clientWidth && Math.round(wf.clientWidth * Math.min(2, globalThis.devicePixelRatio || 1)) !== wf.width) fit(wf);
    const ctx = wf.getContext('2d');
    if (ctx) drawWfRow(wf, ctx, values);
  }
  const key = `${SC.start}-${SC.end}`;
  if (key !== SC.last) {
    SC.last = key;
    const text = rangeText(SC.start, SC.end);
    const range = byId('scope-range');
    if (range) range.textContent = text;
    const labels = byId('scope-labels')?.children ?? [];
    scaleLabels(SC.start, SC.end).forEach((t, i) => {
      const el = labels[i];
      if (el) el.textContent = t;
    });
    SCOPE_DEBUG.range = text;
  }
  SCOPE_DEBUG.sweeps++;
}

export function renderScopeButton(): void {
  const b = byId('scope-btn');
  if (b) b.textContent = S.scopeOn ? tr('Disattiva spettro RF') : tr('Attiva spettro RF');
}

async function toggleScope(): Promise<void> {
  if (!S.scopeOn) {
    S.scopeOn = true;
    renderScopeButton();
    await civ([0x27, 0x10, 0x01]);
    await civ([0x27, 0x11, 0x01]);
  } else {
    // Only the data output: the radio's own scope display stays as it is.
    S.scopeOn = false;
    renderScopeButton();
    await civ([0x27, 0x11, 0x00]);
  }
}

async function setSpan(halfHz: number): Promise<void> {
  await civ([0x27, 0x14, 0x00, 0x00]);
  await civ([0x27, 0x15, 0x00, ...bcdEnc(halfHz, 5)]);
}

function onClick(ev: MouseEvent): void {
  const c = ev.currentTarget as HTMLElement;
  const width = c.getBoundingClientRect().width || c.clientWidth;
  if (!S.connected || SC.end <= SC.start || !width) return;
  void setFreq(clickFreq(SC.start, SC.end, ev.offsetX, width, S.mode), true);
}

/** Only models with their own scope offer it. */
export function renderScopeTab(): void {
  show(byId('tab-rf'), radioDef().scope);
}

function buildPane(pane: HTMLElement): void {
  const btn = make('button', 'btn', tr('Attiva spettro RF'));
  btn.id = 'scope-btn';
  btn.type = 'button';
  btn.dataset.civ = '';
  btn.disabled = true;
  btn.addEventListener('click', () => void toggleScope());

  const spanLabel = make('label', 'fld');
  const spanName = make('span', '', tr('Span (modo centrato)'));
  spanName.dataset.tr = 'Span (modo centrato)';
  const span = make('select', 'sel');
  span.id = 'scope-span';
  span.dataset.civ = '';
  span.disabled = true;
  for (const hz of SPANS_HZ) {
    const o = make('option', '', spanText(hz));
    o.value = String(hz);
    span.append(o);
  }
  span.value = String(DEFAULT_SPAN_HZ);
  span.addEventListener('change', () => void setSpan(Number(span.value)));
  spanLabel.append(spanName, span);

  const range = make('span', 'scope-range', '—');
  range.id = 'scope-range';
  const head = make('div', 'ctl-row scope-head');
  head.append(btn, spanLabel, range);

  const labels = make('div', 'scope-labels');
  labels.id = 'scope-labels';
  for (let k = 1; k <= 5; k++) {
    const l = make('span');
    l.style.left = `${((100 * k) / 6).toFixed(3)}%`;
    labels.append(l);
  }
  const spec = make('canvas', 'scope-spec');
  spec.id = 'scope-spec';
  spec.dataset.h = '140';
  const wf = make('canvas', 'scope-wf');
  wf.id = 'scope-wf';
  wf.dataset.h = '160';
  for (const c of [spec, wf]) c.addEventListener('click', onClick);

  const note = make('div', 'note', tr('Dati dello scope interno della radio via CI-V (comando 27h). Clic sullo spettro per andare su quella frequenza.'));
  note.id = 'scope-note';
  pane.replaceChildren(head, labels, spec, wf, note);
}

export function initScope(): void {
  const pane = byId('spec-rf');
  if (pane) buildPane(pane);
  renderScopeTab();
}
