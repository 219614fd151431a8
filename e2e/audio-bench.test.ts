// Receive audio load on the page (a benchmark, not a pass/fail timing test).
// Runs only with KVN_BENCH=1:
//
//   KVN_BENCH=1 npx vitest run --config vitest.e2e.config.ts e2e/audio-bench.test.ts
//
// With the simulator's network audio flowing and the waterfall drawing, for
// KVN_BENCH_SECONDS (default 60) each: the main-thread time spent per 50 ms
// decoder block on a tab whose decoder is idle, the animation frames drawn
// and dropped (an interval over 1.5 frames), and the long tasks (> 50 ms).

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { BIN, RIGSIM, Station, have } from './support/harness';

const SECONDS = Number(process.env.KVN_BENCH_SECONDS ?? 60);
const enabled = process.env.KVN_BENCH === '1' && have(BIN) && have(RIGSIM);

interface Measured {
  blocks: number;
  busyMs: number;
  frames: number;
  dropped: number;
  frameMs: number;
  longTasks: number[];
}

/** Watches the page for `seconds`: decoder blocks and their handling time, frames, long tasks. */
function measure(page: Page, seconds: number): Promise<Measured> {
  return page.evaluate(
    (s) =>
      new Promise<Measured>((done) => {
        const dsp = window.KVN_DEBUG?.dsp as { blocks: number; busyMs: number };
        const b0 = dsp.blocks;
        const busy0 = dsp.busyMs;
        const longTasks: number[] = [];
        const obs = new PerformanceObserver((l) => {
          for (const e of l.getEntries()) longTasks.push(e.duration);
        });
        obs.observe({ type: 'longtask' });
        const times: number[] = [];
        const t0 = performance.now();
        const frame = (t: number) => {
          times.push(t);
          if (t - t0 < s * 1000) {
            requestAnimationFrame(frame);
            return;
          }
          obs.disconnect();
          const gaps = times.slice(1).map((x, i) => x - (times[i] as number));
          const sorted = [...gaps].sort((a, b) => a - b);
          const typical = sorted[Math.floor(sorted.length / 2)] ?? 16.7;
          done({
            blocks: dsp.blocks - b0,
            busyMs: dsp.busyMs - busy0,
            frames: times.length,
            dropped: gaps.reduce((n, g) => n + Math.max(0, Math.round(g / typical) - 1), 0),
            frameMs: typical,
            longTasks,
          });
        };
        requestAnimationFrame(frame);
      }),
    seconds,
  );
}

describe.skipIf(!enabled)('receive audio load', () => {
  const station = new Station('audio-bench', ['--lan', '127.0.0.1:0', '--user', 'bench', '--pass', 'bench'], {
    settings: async (sim) => {
      const [host, port] = (await sim.lanAddress()).split(':');
      return { port: 'LAN', lan: { host, port: Number(port), user: 'bench', pass: 'bench' } };
    },
  });
  let page: Page;

  beforeAll(async () => {
    ({ page } = await station.start());
  });
  afterAll(() => station.close());

  it(`network audio, waterfall running, idle decoder: ${SECONDS} s`, async () => {
    await page.getByRole('button', { name: 'Connetti radio' }).click();
    await expect.poll(() => page.evaluate(() => window.KVN_DEBUG?.audio?.source), { timeout: 20_000 }).toBe('net');
    await page.click('#dec-tabs .tab[data-tab="rtty"]');
    const m = await measure(page, SECONDS);
    const perBlock = m.blocks ? m.busyMs / m.blocks : NaN;
    console.log(
      `decoder blocks ${m.blocks} in ${SECONDS} s (${(m.blocks / SECONDS).toFixed(1)}/s), main thread ${(perBlock * 1000).toFixed(1)} µs per block; ` +
        `frames ${m.frames} at ${m.frameMs.toFixed(1)} ms, dropped ${m.dropped}; long tasks ${m.longTasks.length}` +
        (m.longTasks.length ? ` (longest ${Math.max(...m.longTasks).toFixed(0)} ms)` : ''),
    );
    expect(m.blocks).toBeGreaterThan(0);
  }, (SECONDS + 60) * 1000);
});
