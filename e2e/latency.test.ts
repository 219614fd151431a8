// Latency and smoothness measurements (a benchmark, not a pass/fail timing
// test). Runs only with KVN_BENCH=1:
//
//   KVN_BENCH=1 npx vitest run --config vitest.e2e.config.ts e2e/latency.test.ts
//
// Prints, over TRIALS trials each: from a wheel step over the knob to the
// simulator hearing the new frequency, and from a frequency change on the
// simulator's front panel to the page showing it (median and p99, measured
// on the test's clock, so they include the browser automation's own delay);
// then the frame rate of the page while it polls every 120 ms.

import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, it } from 'vitest';
import { BIN, Korvane, RIGSIM, Rigsim, have, launchChromium, stop } from './support/harness';

const TRIALS = Number(process.env.KVN_BENCH_TRIALS ?? 200);
const enabled = process.env.KVN_BENCH === '1' && have(BIN) && have(RIGSIM);

const quantile = (xs: number[], q: number): number => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))] ?? NaN;
};
const summary = (xs: number[]) => `median ${quantile(xs, 0.5).toFixed(1)} ms, p99 ${quantile(xs, 0.99).toFixed(1)} ms (n=${xs.length})`;

describe.skipIf(!enabled)('latency and frame rate', () => {
  let dir = '';
  let sim: Rigsim;
  let app: Korvane;
  let browser: Browser | undefined;
  let page: Page;

  beforeAll(async () => {
    dir = await mkdtemp(join(tmpdir(), 'kvn-bench-'));
    sim = new Rigsim(join(dir, 'rig'));
    app = new Korvane(dir, await sim.ready());
    browser = await launchChromium();
    page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    await page.goto(await app.address());
    await page.waitForSelector('body[data-events~="hello"]', { state: 'attached' });
    await page.getByRole('button', { name: 'Connetti radio' }).click();
    await page.waitForFunction(() => document.querySelector('#status .txt')?.textContent?.startsWith('Connesso'), null, { timeout: 20_000 });
  });

  afterAll(async () => {
    await browser?.close().catch(() => undefined);
    await stop(app?.child);
    await stop(sim?.child);
    if (dir) await rm(dir, { recursive: true, force: true });
  });

  it('knob step to the radio', async () => {
    const box = await page.locator('#knob').boundingBox();
    if (!box) throw new Error('no knob');
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    const times: number[] = [];
    for (let i = 0; i < TRIALS; i++) {
      const before = sim.frames('<-').length;
      const t0 = performance.now();
      await page.mouse.wheel(0, i % 2 ? 100 : -100);
      const hz = await page.evaluate(() => (window.KVN_DEBUG?.state as { freq: number }).freq);
      const want = `FE FE 94 E0 05 ${[8, 6, 4, 2, 0].map((k) => String(hz).padStart(10, '0').slice(k, k + 2)).join(' ')} FD`;
      await new Promise<void>((res) => {
        const check = () => {
          if (sim.frames('<-').slice(before).includes(want)) {
            sim.child.stderr?.off('data', check);
            res();
          }
        };
        sim.child.stderr?.on('data', check);
        check();
      });
      times.push(performance.now() - t0);
      await page.waitForTimeout(500); // past the 450 ms window, like separate turns of the knob
    }
    console.log(`knob step -> radio: ${summary(times)}`);
  });

  it('radio change to the display', async () => {
    const times: number[] = [];
    for (let i = 0; i < TRIALS; i++) {
      const hz = 7_000_000 + (i + 1) * 1000;
      const t0 = performance.now();
      sim.operate(`f ${hz}`);
      await page.waitForFunction((f) => (window.KVN_DEBUG?.state as { freq: number }).freq === f && document.querySelector('#freq')?.getAttribute('aria-label') === `${(f / 1e6).toFixed(6)} MHz`, hz, { polling: 'raf' });
      times.push(performance.now() - t0);
    }
    console.log(`radio change -> display: ${summary(times)}`);
  });

  it('frame rate while polling', async () => {
    const gaps = await page.evaluate(
      () =>
        new Promise<number[]>((res) => {
          const out: number[] = [];
          let last = performance.now();
          const end = last + 5000;
          const frame = (t: number) => {
            out.push(t - last);
            last = t;
            if (t < end) requestAnimationFrame(frame);
            else res(out);
          };
          requestAnimationFrame(frame);
        }),
    );
    const fps = (1000 * gaps.length) / gaps.reduce((a, b) => a + b, 0);
    const long = gaps.filter((g) => g > 25).length;
    console.log(`frames while polling: ${fps.toFixed(1)} fps, ${long} of ${gaps.length} frames longer than 25 ms, longest ${Math.max(...gaps).toFixed(1)} ms`);
  });
});
