// The analog moving-coil meter `AM` in #ameter: a dial drawn on a 300 × 150
// canvas, S above and PO below the outer arc, SWR and VD inside, and a needle
// driven by needle.ts. The animation runs only while the needle moves and the
// page is visible.

import { byId, make, setOn } from '../core/dom';
import { S } from '../core/state';
import { tr } from '../core/tr';
import { fmtW } from './levels';
import { S9, S_FULL, curveValue, meterDef } from './meter-scale';
import {
  REST_EPS,
  type ScaleName,
  type TxScale,
  angleDeg,
  fracPo,
  fracS,
  fracSwr,
  fracVd,
  needleTarget,
  stepNeedle,
} from './needle';
import { radioDef } from './radios';

export const AM_KEY = 'kvn_am';
export const W = 300;
export const H = 150;
const PX = 150;
const PY = 186;
const R_OUT = 148;
const R_SWR = 117;
const R_VD = 92;
export const READOUT_MS = 150;
export const WAKE_MS = 500;
const DIM = 0.42;

export interface AnalogMeter {
  /** Last S reading (raw), power (%), SWR, supply (V). */
  s: number;
  po: number;
  swr: number;
  vd: number;
  /** Needle position (scale fraction) and velocity. */
  pos: number;
  vel: number;
  /** Where the needle is heading and the readout it goes with. */
  target: number;
  readout: string;
  sel: TxScale;
  /** Full-scale power the dial was drawn for. */
  maxW: number;
}

const savedSel = (): TxScale => {
  try {
    const v = localStorage.getItem(AM_KEY);
    return v === 'swr' || v === 'vd' ? v : 'po';
  } catch {
    return 'po';
  }
};

export const AM: AnalogMeter = { s: 0, po: 0, swr: 1, vd: 0, pos: 0, vel: 0, target: 0, readout: '—', sel: 'po', maxW: 0 };

let canvas: HTMLCanvasElement | null = null;
let dial: HTMLCanvasElement | null = null;
let dialKey = '';
let running = false;
let lastFrame = 0;
let lastReadout = -Infinity;
let shownReadout = '—';
let shownScale: ScaleName = 'S';

const visible = (): boolean =>
  typeof requestAnimationFrame === 'function' && typeof document !== 'undefined' && document.visibilityState !== 'hidden';
const inputs = () => ({ connected: S.connected, tx: S.tx, sel: AM.sel, s: AM.s, po: AM.po, swr: AM.swr, vd: AM.vd, maxW: radioDef().maxW });

/** A meter reading for the needle (S, PO, SWR, Vd). */
export function amReading(sub: number, v: number): void {
  const def = meterDef(sub);
  if (!def) return;
  const value = curveValue(def.curve, v);
  if (sub === 0x02) AM.s = value;
  else if (sub === 0x11) AM.po = value;
  else if (sub === 0x12) AM.swr = value;
  else if (sub === 0x15) AM.vd = value;
  else return;
  kick();
}

/** Back to receive: no power, a perfect match. */
export function amToRx(): void {
  AM.po = 0;
  AM.swr = 1;
  kick();
}

export function chooseScale(sel: TxScale): void {
  AM.sel = sel;
  try {
    localStorage.setItem(AM_KEY, sel);
  } catch {
    // the choice lasts for this page
  }
  renderScaleButtons();
  kick();
}

function renderScaleButtons(): void {
  for (const b of byId('ameter')?.querySelectorAll<HTMLElement>('[data-am]') ?? []) setOn(b, b.dataset.am === AM.sel);
}

/** Starts the animation when something is left to show. */
export function kick(): void {
  const t = needleTarget(inputs());
  AM.target = t.target;
  AM.readout = t.readout;
  if (running || !visible()) return;
  const atRest = Math.abs(t.target - AM.pos) <= REST_EPS && Math.abs(AM.vel) <= REST_EPS;
  if (atRest && dialKey === keyFor(t.scale) && shownReadout === t.readout && shownScale === t.scale) return;
  running = true;
  lastFrame = performance.now();
  requestAnimationFrame(frame);
}

function frame(now: number): void {
  const t = needleTarget(inputs());
  AM.target = t.target;
  AM.readout = t.readout;
  const moving = stepNeedle(AM, t.target, (now - lastFrame) / 1000);
  lastFrame = now;
  if (!moving || now - lastReadout >= READOUT_MS || t.scale !== shownScale) {
    shownReadout = t.readout;
    lastReadout = now;
  }
  shownScale = t.scale;
  draw(t.scale);
  if (moving && visible()) requestAnimationFrame(frame);
  else running = false;
}

// ---- drawing ----

const dark = (): boolean => document.documentElement.dataset.theme !== 'light';
const keyFor = (scale: ScaleName): string => `${radioDef().maxW}|${scale}|${dark() ? 'd' : 'l'}`;
const rad = (f: number): number => (angleDeg(f) * Math.PI) / 180;
const at = (f: number, r: number): [number, number] => [PX + r * Math.sin(rad(f)), PY - r * Math.cos(rad(f))];

function tick(c: CanvasRenderingContext2D, f: number, r0: number, r1: number, width = 1): void {
  const [x0, y0] = at(f, r0);
  const [x1, y1] = at(f, r1);
  c.lineWidth = width;
  c.beginPath();
  c.moveTo(x0, y0);
  c.lineTo(x1, y1);
  c.stroke();
}

function label(c: CanvasRenderingContext2D, f: number, r: number, text: string, size = 10): void {
  const [x, y] = at(f, r);
  c.font = `${size}px sans-serif`;
  c.textAlign = 'center';
  c.textBaseline = 'middle';
  c.fillText(text, x, y);
}

function arc(c: CanvasRenderingContext2D, f0: number, f1: number, r: number, color: string, width: number): void {
  c.strokeStyle = color;
  c.lineWidth = width;
  c.beginPath();
  c.arc(PX, PY, r, rad(f0) - Math.PI / 2, rad(f1) - Math.PI / 2);
  c.stroke();
}

const RED = '#e23b3b';
const GREEN = '#2fa84f';

function drawS(c: CanvasRenderingContext2D, ink: string): void {
  arc(c, fracS(S9), 1, R_OUT + 3, RED, 3);
  c.strokeStyle = ink;
  c.fillStyle = ink;
  for (let n = 1; n <= 9; n++) {
    const f = fracS((S9 * n) / 9);
    const odd = n % 2 === 1;
    tick(c, f, R_OUT, R_OUT + (odd ? 9 : 5), odd ? 1.4 : 1);
    if (odd) label(c, f, R_OUT + 17, String(n), n === 9 ? 13 : 10);
  }
  for (let db = 10; db <= 60; db += 10) {
    const f = fracS(S9 + ((S_FULL - S9) * db) / 60);
    c.strokeStyle = RED;
    tick(c, f, R_OUT, R_OUT + (db % 20 === 0 ? 9 : 5), 1.4);
    if (db % 20 === 0) {
      c.fillStyle = RED;
      label(c, f, R_OUT + 17, `+${db}`);
    }
  }
}

function drawPo(c: CanvasRenderingContext2D, ink: string, maxW: number): void {
  c.strokeStyle = ink;
  c.fillStyle = ink;
  for (let pct = 0; pct <= 100; pct += 12.5) {
    const major = pct % 25 === 0;
    tick(c, fracPo(pct), R_OUT, R_OUT - (major ? 8 : 4), major ? 1.4 : 1);
    if (major) label(c, fracPo(pct), R_OUT - 14, fmtW((pct * maxW) / 100, maxW).replace(/ W$/, ''), 9);
  }
}

function drawSwr(c: CanvasRenderingContext2D, ink: string): void {
  arc(c, 0, fracSwr(2), R_SWR + 3, GREEN, 3);
  arc(c, fracSwr(3), 1, R_SWR + 3, RED, 3);
  c.strokeStyle = ink;
  c.fillStyle = ink;
  arc(c, 0, 1, R_SWR, ink, 1);
  for (const [swr, text] of [[1, '1'], [1.5, '1.5'], [2, '2'], [3, '3'], [5, '5'], [Infinity, '∞']] as const) {
    tick(c, fracSwr(swr), R_SWR, R_SWR + 7, 1.4);
    label(c, fracSwr(swr), R_SWR - 10, text, 9);
  }
  for (const swr of [1.2, 1.3, 1.7, 2.5, 4]) tick(c, fracSwr(swr), R_SWR, R_SWR + 4);
}

function drawVd(c: CanvasRenderingContext2D, ink: string): void {
  arc(c, fracVd(13), fracVd(14.4), R_VD + 3, GREEN, 3);
  c.strokeStyle = ink;
  c.fillStyle = ink;
  arc(c, 0, 1, R_VD, ink, 1);
  for (let v = 10; v <= 16; v++) {
    tick(c, fracVd(v), R_VD, R_VD + 6, 1.2);
    if (v % 2 === 0 || v === 13) label(c, fracVd(v), R_VD - 10, String(v), 9);
  }
}

function drawDial(c: CanvasRenderingContext2D, active: ScaleName, maxW: number): void {
  const ink = dark() ? '#e8e2cf' : '#2a2a2a';
  c.fillStyle = dark() ? '#1d2127' : '#f4eedb';
  c.fillRect(0, 0, W, H);
  arc(c, 0, 1, R_OUT, ink, 1.2);
  const layers: Array<[ScaleName, () => void]> = [
    ['S', () => drawS(c, ink)],
    ['PO', () => drawPo(c, ink, maxW)],
    ['SWR', () => drawSwr(c, ink)],
    ['VD', () => drawVd(c, ink)],
  ];
  for (const [name, paint] of layers) {
    c.globalAlpha = name === active ? 1 : DIM;
    paint();
  }
  c.globalAlpha = 1;
  c.fillStyle = ink;
  c.font = '9px sans-serif';
  c.textBaseline = 'middle';
  c.textAlign = 'left';
  c.fillText('S', 6, 12);
  c.fillText('PO', 6, 70);
}

function ratio(): number {
  return Math.min(2, globalThis.devicePixelRatio || 1);
}

function draw(scale: ScaleName): void {
  const ctx = canvas?.getContext('2d');
  if (!canvas || !ctx) return;
  const pr = ratio();
  const key = keyFor(scale);
  if (!dial || key !== dialKey) {
    dial ??= document.createElement('canvas');
    dial.width = W * pr;
    dial.height = H * pr;
    const dc = dial.getContext('2d');
    if (!dc) return;
    dc.setTransform(pr, 0, 0, pr, 0, 0);
    AM.maxW = radioDef().maxW;
    drawDial(dc, scale, AM.maxW);
    dialKey = key;
  }
  if (canvas.width !== W * pr) {
    canvas.width = W * pr;
    canvas.height = H * pr;
  }
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.drawImage(dial, 0, 0);
  ctx.setTransform(pr, 0, 0, pr, 0, 0);
  const needle = (dx: number, dy: number, color: string): void => {
    ctx.save();
    ctx.translate(PX + dx, PY + dy);
    ctx.rotate(rad(AM.pos));
    ctx.strokeStyle = color;
    ctx.lineWidth = 1.6;
    ctx.beginPath();
    ctx.moveTo(0, -30);
    ctx.lineTo(0, -R_OUT - 4);
    ctx.stroke();
    ctx.restore();
  };
  needle(3, 2, 'rgba(0,0,0,0.28)');
  needle(0, 0, RED);
  const ink = dark() ? '#e8e2cf' : '#2a2a2a';
  ctx.fillStyle = ink;
  ctx.textBaseline = 'alphabetic';
  ctx.textAlign = 'left';
  ctx.font = '600 14px ui-monospace, monospace';
  ctx.fillText(shownReadout, 8, H - 8);
  ctx.textAlign = 'right';
  ctx.font = 'bold 13px sans-serif';
  ctx.fillText(scale, W - 8, H - 8);
}

export function initAnalogMeter(): void {
  AM.sel = savedSel();
  const box = byId('ameter');
  if (box) {
    canvas = make('canvas', 'am-dial');
    canvas.width = W;
    canvas.height = H;
    canvas.setAttribute('role', 'img');
    canvas.setAttribute('aria-label', tr('Strumento analogico'));
    const btns = make('div', 'am-sel');
    for (const [sel, text] of [['po', 'PO'], ['swr', 'SWR'], ['vd', 'VD']] as const) {
      const b = make('button', 'btn tgl sm', text);
      b.type = 'button';
      b.dataset.am = sel;
      b.addEventListener('click', () => chooseScale(sel));
      btns.append(b);
    }
    box.replaceChildren(canvas, btns);
    renderScaleButtons();
  }
  // Follows connection, transmit/receive and model changes, and a page shown again.
  setInterval(kick, WAKE_MS);
  document.addEventListener('visibilitychange', kick);
  kick();
}
