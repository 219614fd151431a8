// FT8 and WSPR on the page: Chromium's fake capture device plays a recording
// from the start of a period; the tab must show, soon after the period ends,
// the same messages the command-line decoder finds in that file.
//
// The page's clock is moved (Date.now only) so that a period starts when the
// recording does, instead of waiting for the next real one. (Chromium plays the
// file in a loop from the moment capture starts.)
//
// Needs build/korvane, build/tools/rigsim/rigsim and build/dsp/korvane-decode.

import { spawnSync } from 'node:child_process';
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { BIN, RIGSIM, ROOT, Station, fakeCapture, have } from './support/harness';

const DECODE = resolve(ROOT, process.env.KVN_DECODE ?? 'build/dsp/korvane-decode');
const DATA = resolve(ROOT, '../shared/testdata/ftx');
const FT8_WAV = resolve(DATA, 'real/test_21.wav');
const WSPR_WAV = resolve(DATA, 'synth/wspr_mixed_01.wav');
const ready = have(BIN) && have(RIGSIM) && have(DECODE) && have(FT8_WAV) && have(WSPR_WAV);

/** The command-line decoder's messages for a file. */
function cliMessages(mode: 'ft8' | 'wspr', wav: string): string[] {
  const r = spawnSync(DECODE, ['--mode', mode, '--json', wav], { encoding: 'utf8', timeout: 120_000 });
  const out = JSON.parse(r.stdout) as { decodes: { text: string }[] };
  return out.decodes.map((d) => d.text).sort();
}

/** Lets the page believe a period of `periodMs` starts now, opens the tab and starts the audio. */
async function startAtPeriod(page: Page, periodMs: number, tab: string): Promise<void> {
  await page.evaluate(
    ({ period, tab }) => {
      const w = window as unknown as { kvnClockOffset: number };
      const real = Date.now() - w.kvnClockOffset;
      w.kvnClockOffset = Math.ceil(real / period) * period - real;
      document.querySelector<HTMLElement>(`#dec-tabs .tab[data-tab="${tab}"]`)?.click();
      document.getElementById('aud-start')?.click();
    },
    { period: periodMs, tab },
  );
}

/**
 * Starts the audio on a tab that only counts the decoder stream, finds where
 * the looping recording will start again (from the samples received so far),
 * moves the page's clock so that a period starts right then, and opens `tab`
 * before it. Unlike startAtPeriod, this does not depend on how long the
 * browser takes to start capturing.
 */
async function startAtLoop(page: Page, loopMs: number, tab: string): Promise<void> {
  await page.click('#dec-tabs .tab[data-tab="rtty"]');
  await page.click('#aud-start');
  await expect.poll(() => page.evaluate(() => window.KVN_DEBUG?.dsp?.samples ?? 0), { timeout: 10_000 }).toBeGreaterThan(12_000);
  await page.evaluate(
    ({ loop, tab }) =>
      new Promise<void>((done) => {
        const d = window.KVN_DEBUG?.dsp as { samples: number; last: number };
        const played = ((d.samples / 12) % loop) + 60; // ms of the recording played when the last block arrived, plus its way here
        let loopAt = Date.now() + (d.last - performance.now()) + (loop - played);
        if (loopAt - Date.now() < 500) loopAt += loop;
        const w = window as unknown as { kvnClockOffset: number };
        const pageLoopAt = loopAt + w.kvnClockOffset;
        w.kvnClockOffset += Math.ceil(pageLoopAt / loop) * loop - pageLoopAt;
        document.querySelector<HTMLElement>(`#dec-tabs .tab[data-tab="${tab}"]`)?.click();
        done();
      }),
    { loop: loopMs, tab },
  );
}

interface Reply {
  slot: number;
  res: { text: string }[];
}

/** Waits for the first reply with results; returns it and when (page clock) it arrived. */
async function firstResults(page: Page, timeout: number): Promise<{ reply: Reply; at: number }> {
  return page.evaluate(
    (ms) =>
      new Promise<{ reply: Reply; at: number }>((res, rej) => {
        const t0 = performance.now();
        const poll = () => {
          const r = window.KVN_DEBUG?.ftx?.lastReply as Reply | undefined;
          if (r && Array.isArray(r.res) && r.res.length > 0) return res({ reply: r, at: Date.now() });
          if (performance.now() - t0 > ms) return rej(new Error('no decodes in time'));
          setTimeout(poll, 50);
        };
        poll();
      }),
    timeout,
  );
}

function station(name: string, wav: string): Station {
  const st = new Station(name, [], { browserArgs: fakeCapture(wav) });
  return st;
}

async function openWithShiftableClock(st: Station): Promise<Page> {
  const { page } = await st.start();
  await page.evaluate(() => {
    const w = window as unknown as { kvnClockOffset: number };
    w.kvnClockOffset = 0;
    const realNow = Date.now.bind(Date);
    Date.now = () => realNow() + w.kvnClockOffset;
  });
  return page;
}

describe.skipIf(!ready)('FT8 tab with a recording', () => {
  const st = station('ft8', FT8_WAV);
  let page: Page;

  beforeAll(async () => {
    page = await openWithShiftableClock(st);
  });
  afterAll(() => st.close());

  it('shows the file\'s decodes within 3 s after the period ends, without blocking the page', async () => {
    await page.evaluate(() => {
      const w = window as unknown as { kvnLongTasks: number[] };
      w.kvnLongTasks = [];
      new PerformanceObserver((l) => w.kvnLongTasks.push(...l.getEntries().map((e) => e.duration))).observe({ type: 'longtask' });
    });
    await startAtLoop(page, 15_000, 'ft8');
    const { reply, at } = await firstResults(page, 30_000);
    expect(at - (reply.slot + 15_000)).toBeLessThan(3000);
    const want = cliMessages('ft8', FT8_WAV);
    const got = reply.res.map((r) => r.text).sort();
    // Captured audio is not the file bit for bit (resampling, start offset): allow one message either way.
    const missing = want.filter((m) => !got.includes(m));
    const extra = got.filter((m) => !want.includes(m));
    expect(missing.length, `missing ${missing.join(' | ')}`).toBeLessThanOrEqual(1);
    expect(extra.length, `extra ${extra.join(' | ')}`).toBeLessThanOrEqual(1);
    // The table shows them under the period's separator row.
    const rows = await page.evaluate(() => window.KVN_DEBUG?.ftx?.rows.ft8 ?? []);
    expect(rows[0]?.[0]).toMatch(/^FT8 · slot \d\d:\d\d:\d\d UTC · \d+ messaggi$/);
    const shown = rows.slice(1, 1 + got.length).map((r) => r[4]).sort();
    expect(shown).toEqual(got);
    // Decoding runs in the worker: the page's own tasks stay short. (Printed for
    // the record; the bound only catches decoding on the main thread, which
    // takes hundreds of ms, without failing on a busy machine's hiccups.)
    const long = await page.evaluate(() => (window as unknown as { kvnLongTasks: number[] }).kvnLongTasks);
    console.log(`FT8 period with ${got.length} decodes: ${long.length} long tasks on the page${long.length ? `, longest ${Math.max(...long).toFixed(0)} ms` : ''}`);
    expect(Math.max(0, ...long)).toBeLessThan(250);
    expect(st.pageErrors).toEqual([]);
  });
});

describe.skipIf(!ready)('WSPR tab with a two-minute recording', () => {
  const st = station('wspr', WSPR_WAV);
  let page: Page;

  beforeAll(async () => {
    page = await openWithShiftableClock(st);
  });
  afterAll(() => st.close());

  it('shows the stations of the period', async () => {
    await startAtPeriod(page, 120_000, 'wspr');
    const { reply, at } = await firstResults(page, 150_000);
    expect(at - (reply.slot + 120_000)).toBeLessThan(3000);
    const want = cliMessages('wspr', WSPR_WAV);
    const got = reply.res.map((r) => r.text).sort();
    expect(got).toEqual(want);
    const rows = await page.evaluate(() => window.KVN_DEBUG?.ftx?.rows.wspr ?? []);
    expect(rows.length).toBe(got.length);
    expect(st.pageErrors).toEqual([]);
  }, 200_000);
});
