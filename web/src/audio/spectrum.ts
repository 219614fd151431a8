// Arithmetic of the audio spectrum display: analyser bins to a row of pixel
// values, the frequency scale's ticks and a click's frequency.

export const FFT_BINS = 2048;

export interface RowView {
  wfMax: number;
  wfFloor: number;
  wfRange: number;
}

/**
 * One value 0..1 per pixel of a row `w` wide: each pixel takes the loudest
 * of its bins, mapped from floor..floor+range dB.
 */
export function computeRow(fbuf: ArrayLike<number>, w: number, rate: number, v: RowView, out?: Float32Array): Float32Array {
  const row = out && out.length === w ? out : new Float32Array(w);
  const maxBin = Math.min(FFT_BINS - 1, Math.floor((v.wfMax / (rate / 2)) * FFT_BINS));
  for (let px = 0; px < w; px++) {
    const first = Math.floor((px / w) * maxBin);
    const end = Math.max(first + 1, Math.floor(((px + 1) / w) * maxBin));
    let best = -Infinity;
    for (let b = first; b < end; b++) best = Math.max(best, fbuf[b] as number);
    const x = (best - v.wfFloor) / v.wfRange;
    row[px] = x > 1 ? 1 : x > 0 ? x : 0;
  }
  return row;
}

export interface Tick {
  /** Fraction of the width. */
  pos: number;
  label: string;
}

/** Ticks every 500 Hz (1000 Hz above a 4 kHz band), from one step up to below the top. */
export function scaleTicks(wfMax: number): Tick[] {
  const step = wfMax > 4000 ? 1000 : 500;
  const ticks: Tick[] = [];
  for (let f = step; f < wfMax; f += step) ticks.push({ pos: f / wfMax, label: f >= 1000 ? `${f / 1000}k` : String(f) });
  return ticks;
}

/** The audio frequency under a click at horizontal fraction x. */
export const clickHz = (x: number, wfMax: number): number => Math.round(x * wfMax);
