// Painters shared by the audio waterfall and the radio's RF scope: the
// spectrum line with its markers, the scrolling waterfall row and the colour
// table that maps a value 0..1 to a colour.

export interface Marker {
  /** Position as a fraction of the width, 0..1 (others are not drawn). */
  pos: number;
  color: string;
  label?: string;
}

type Stop = readonly [pos: number, r: number, g: number, b: number];

const STOPS: readonly Stop[] = [
  [0, 11, 18, 32],
  [0.2, 20, 40, 120],
  [0.4, 20, 110, 210],
  [0.6, 40, 200, 200],
  [0.78, 240, 220, 60],
  [0.9, 245, 120, 30],
  [1, 255, 255, 255],
];

/** 256 colours, red, green, blue one after the other. */
export function buildLut(): Uint8ClampedArray {
  const lut = new Uint8ClampedArray(256 * 3);
  for (let i = 0; i < 256; i++) {
    const p = i / 255;
    let k = 1;
    while (k < STOPS.length - 1 && (STOPS[k] as Stop)[0] < p) k++;
    const [p0, r0, g0, b0] = STOPS[k - 1] as Stop;
    const [p1, r1, g1, b1] = STOPS[k] as Stop;
    const t = p1 > p0 ? (p - p0) / (p1 - p0) : 0;
    lut[i * 3] = Math.round(r0 + (r1 - r0) * t);
    lut[i * 3 + 1] = Math.round(g0 + (g1 - g0) * t);
    lut[i * 3 + 2] = Math.round(b0 + (b1 - b0) * t);
  }
  return lut;
}

export const LUT = buildLut();

const dark = (): boolean => document.documentElement.dataset.theme !== 'light';
const ratio = (): number => Math.min(2, globalThis.devicePixelRatio || 1);

/** A spectrum line of values 0..1 across the canvas, with dashed markers. */
export function drawSpecLine(
  canvas: HTMLCanvasElement,
  ctx: CanvasRenderingContext2D,
  values: ArrayLike<number>,
  markers: readonly Marker[] = [],
): void {
  const w = canvas.width;
  const h = canvas.height;
  const isDark = dark();
  ctx.fillStyle = isDark ? '#121a26' : '#ffffff';
  ctx.fillRect(0, 0, w, h);
  ctx.strokeStyle = isDark ? '#223044' : '#eef2f7';
  ctx.lineWidth = 1;
  ctx.beginPath();
  for (const f of [0.25, 0.5, 0.75]) {
    const y = Math.round(h * f) + 0.5;
    ctx.moveTo(0, y);
    ctx.lineTo(w, y);
  }
  ctx.stroke();

  const n = values.length;
  if (n > 0) {
    const top = 4;
    const x = (i: number): number => (n === 1 ? w / 2 : (i / (n - 1)) * w);
    const y = (v: number): number => h - Math.max(0, Math.min(1, v)) * (h - top);
    ctx.beginPath();
    ctx.moveTo(0, h);
    for (let i = 0; i < n; i++) ctx.lineTo(x(i), y(values[i] as number));
    ctx.lineTo(w, h);
    ctx.closePath();
    const grad = ctx.createLinearGradient(0, 0, 0, h);
    grad.addColorStop(0, 'rgba(13,116,240,0.35)');
    grad.addColorStop(1, 'rgba(13,116,240,0.04)');
    ctx.fillStyle = grad;
    ctx.fill();
    ctx.beginPath();
    for (let i = 0; i < n; i++) {
      if (i === 0) ctx.moveTo(x(i), y(values[i] as number));
      else ctx.lineTo(x(i), y(values[i] as number));
    }
    ctx.strokeStyle = isDark ? '#5aa2ff' : '#0a5bc4';
    ctx.lineWidth = Math.max(1, w / 900);
    ctx.stroke();
  }

  const pr = ratio();
  for (const m of markers) {
    if (!(m.pos >= 0 && m.pos <= 1)) continue;
    const mx = m.pos * w;
    ctx.save();
    ctx.setLineDash([4, 3]);
    ctx.lineWidth = 1.5;
    ctx.strokeStyle = m.color;
    ctx.beginPath();
    ctx.moveTo(mx, 0);
    ctx.lineTo(mx, h);
    ctx.stroke();
    ctx.restore();
    if (m.label) {
      ctx.fillStyle = m.color;
      ctx.font = `${11 * pr}px sans-serif`;
      ctx.fillText(m.label, mx + 4, 13 * pr);
    }
  }
}

/** Each waterfall's row of pixels, made again only when its width changes. */
const rows = new WeakMap<HTMLCanvasElement, ImageData>();

/** Scrolls the waterfall down one row and paints the new top row. */
export function drawWfRow(canvas: HTMLCanvasElement, ctx: CanvasRenderingContext2D, values: ArrayLike<number>): void {
  const w = canvas.width;
  const h = canvas.height;
  const n = values.length;
  if (w === 0 || h === 0 || n === 0) return;
  if (h > 1) ctx.drawImage(canvas, 0, 0, w, h - 1, 0, 1, w, h - 1);
  let row = rows.get(canvas);
  if (row?.width !== w) {
    row = ctx.createImageData(w, 1);
    rows.set(canvas, row);
  }
  const px = row.data;
  for (let x = 0; x < w; x++) {
    const v = values[Math.min(n - 1, Math.floor((x * n) / w))] as number;
    const c = Math.floor(Math.max(0, Math.min(1, v)) * 255) * 3;
    px[x * 4] = LUT[c] as number;
    px[x * 4 + 1] = LUT[c + 1] as number;
    px[x * 4 + 2] = LUT[c + 2] as number;
    px[x * 4 + 3] = 255;
  }
  ctx.putImageData(row, 0, 0);
}
