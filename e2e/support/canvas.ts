// Reading what the page drew on a canvas.

import type { Page } from 'playwright-core';

/** Brightness (r + g + b) of each column of the top rows of a waterfall canvas, summed over `rows` rows. */
export function waterfallColumns(page: Page, selector: string, rows = 8): Promise<number[]> {
  return page.evaluate(
    ({ selector, rows }) => {
      const c = document.querySelector<HTMLCanvasElement>(selector);
      if (!c || !c.width || !c.height) return [];
      const ctx = c.getContext('2d');
      if (!ctx) return [];
      const h = Math.min(rows, c.height);
      const d = ctx.getImageData(0, 0, c.width, h).data;
      const out = new Array<number>(c.width).fill(0);
      for (let y = 0; y < h; y++) {
        for (let x = 0; x < c.width; x++) {
          const i = (y * c.width + x) * 4;
          out[x] = (out[x] as number) + (d[i] as number) + (d[i + 1] as number) + (d[i + 2] as number);
        }
      }
      return out;
    },
    { selector, rows },
  );
}

/**
 * Positions of the `n` brightest separate peaks, left to right: a column
 * counts once its neighbours within 2 % of the width are not brighter.
 */
export function columnPeaks(cols: readonly number[], n: number): number[] {
  const near = Math.max(2, Math.round(cols.length * 0.02));
  const peaks: number[] = [];
  for (let x = 0; x < cols.length; x++) {
    const v = cols[x] as number;
    let top = true;
    for (let k = Math.max(0, x - near); k <= Math.min(cols.length - 1, x + near) && top; k++) {
      const w = cols[k] as number;
      if (w > v || (w === v && k < x)) top = false;
    }
    if (top) peaks.push(x);
  }
  return peaks
    .sort((a, b) => (cols[b] as number) - (cols[a] as number))
    .slice(0, n)
    .sort((a, b) => a - b);
}
