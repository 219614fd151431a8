// The audio spectrum and waterfall: one frame per animation frame while the
// audio runs, canvases sized to their boxes, the frequency scale and
// click-to-tune.

import { byId, make } from '../core/dom';
import { SET } from '../core/settings';
import { AUD } from './audio-state';
import { decHooks } from './dec-hooks';
import { decMarkers, setDecCenter } from './decoders';
import { drawSpecLine, drawWfRow } from './paint';
import { clickHz, computeRow, scaleTicks } from './spectrum';

export const REFIT_MS = 120;
const CW_SEARCH_FRAMES = 20;

let row: Float32Array = new Float32Array(0);

const canvases = (): HTMLCanvasElement[] =>
  ['aud-spec', 'aud-wf'].map((id) => byId<HTMLCanvasElement>(id)).filter((c): c is HTMLCanvasElement => c !== null);

/** The audio pane is on screen. */
const specVisible = (): boolean => {
  const pane = byId('spec-audio');
  return !!pane && !pane.hidden && pane.getClientRects().length > 0;
};

/** One frame: the spectrum line, a waterfall row every wfSpeed frames, the CW tone search. */
export function drawLoop(): void {
  const an = AUD.analyser;
  const fbuf = AUD.fbuf;
  if (!an || !fbuf || document.hidden) return;
  AUD.frame++;
  an.getFloatFrequencyData(fbuf);
  const spec = byId<HTMLCanvasElement>('aud-spec');
  const wf = byId<HTMLCanvasElement>('aud-wf');
  if (spec && wf && wf.width > 0 && specVisible()) {
    row = computeRow(fbuf, wf.width, AUD.actx?.sampleRate ?? 48000, SET, row);
    const sctx = spec.getContext('2d');
    if (sctx) drawSpecLine(spec, sctx, row, decMarkers());
    const wctx = wf.getContext('2d');
    if (wctx && AUD.frame % Math.max(1, SET.wfSpeed) === 0) drawWfRow(wf, wctx, row);
  }
  if (AUD.frame % CW_SEARCH_FRAMES === 0) decHooks.cwAutoTone();
}

/** Each start has its own loop; one left over from before a stop ends at its next frame. */
let loopId = 0;

export function startDrawLoop(): void {
  if (AUD.wfRunning) return;
  AUD.wfRunning = true;
  const id = ++loopId;
  const tick = (): void => {
    if (!AUD.wfRunning || id !== loopId) return;
    requestAnimationFrame(tick);
    drawLoop();
  };
  requestAnimationFrame(tick);
}

/** Drawing buffers at the displayed size × the pixel ratio (at most 2). */
export function fitCanvases(): void {
  const pr = Math.min(2, globalThis.devicePixelRatio || 1);
  for (const c of canvases()) {
    const w = Math.round(c.clientWidth * pr);
    const h = Math.round(c.clientHeight * pr);
    if (w > 0 && h > 0 && (c.width !== w || c.height !== h)) {
      c.width = w;
      c.height = h;
    }
  }
  drawScale();
}

export function drawScale(): void {
  const el = byId('aud-scale');
  if (!el) return;
  el.replaceChildren(
    ...scaleTicks(SET.wfMax).map((t) => {
      const s = make('span', 'tick', t.label);
      s.style.left = `${t.pos * 100}%`;
      return s;
    }),
  );
}

let refit: ReturnType<typeof setTimeout> | undefined;
const scheduleFit = (): void => {
  clearTimeout(refit);
  refit = setTimeout(fitCanvases, REFIT_MS);
};

function onClick(ev: MouseEvent): void {
  const el = ev.currentTarget as HTMLElement;
  const r = el.getBoundingClientRect();
  if (r.width <= 0) return;
  const x = Math.max(0, Math.min(1, (ev.clientX - r.left) / r.width));
  setDecCenter(clickHz(x, SET.wfMax));
}

export function initDraw(): void {
  for (const c of canvases()) c.addEventListener('click', onClick);
  window.addEventListener('resize', scheduleFit);
  if (typeof ResizeObserver !== 'undefined') {
    const ro = new ResizeObserver(scheduleFit);
    for (const id of ['spec-audio', 'spec-rf']) {
      const el = byId(id);
      if (el) ro.observe(el);
    }
  }
  fitCanvases();
}
