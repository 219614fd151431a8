// Receive audio in the browser: Chromium's fake capture device plays a WAV of
// two tones; the waterfall must show them where they belong, and the decoder
// tabs must receive the 12 kHz stream only when their decoder needs it.
//
// Needs build/korvane and build/tools/rigsim/rigsim; skipped without them.

import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ARTIFACTS, BIN, RIGSIM, Station, fakeCapture, have } from './support/harness';
import { columnPeaks, waterfallColumns } from './support/canvas';
import { toneSamples, writeWav } from './support/wav';

const ready = have(BIN) && have(RIGSIM);
const TONES = [1000, 2000];

describe.skipIf(!ready)('receive audio from a capture device', async () => {
  const dir = await mkdtemp(join(tmpdir(), 'kvn-e2e-wav-'));
  const wav = join(dir, 'tones.wav');
  await writeWav(wav, 48000, toneSamples(48000, 10, TONES, 0.25));
  const station = new Station('audio', [], { browserArgs: fakeCapture(wav) });
  let page: Page;

  const dsp = () => page.evaluate(() => ({ ...(window.KVN_DEBUG?.dsp as { key: string; blocks: number; samples: number; first: number; last: number }) }));

  beforeAll(async () => {
    ({ page } = await station.start());
    // Counts capture requests: switching decoders must not start audio again.
    await page.evaluate(() => {
      const md = navigator.mediaDevices;
      const orig = md.getUserMedia.bind(md);
      (window as unknown as { kvnCaptures: number }).kvnCaptures = 0;
      md.getUserMedia = (c) => {
        (window as unknown as { kvnCaptures: number }).kvnCaptures++;
        return orig(c);
      };
    });
  });

  afterAll(async () => {
    await station.close();
    await rm(dir, { recursive: true, force: true });
  });

  it('starts capture and shows the tones on the waterfall', async () => {
    await page.click('#aud-start');
    await expect.poll(() => page.evaluate(() => window.KVN_DEBUG?.audio?.on), { timeout: 10_000 }).toBe(true);
    expect(await page.textContent('#aud-start')).toBe('Ferma audio RX');
    expect(await page.textContent('#aud-note')).toMatch(/^Ingresso: .* · \d+ Hz\. Clic sul waterfall/);
    await page.waitForTimeout(2000); // rows to fill the top of the waterfall
    const cols = await waterfallColumns(page, '#aud-wf');
    const peaks = columnPeaks(cols, 2);
    // wfMax 3000 Hz: 1000 Hz at a third of the width, 2000 Hz at two thirds.
    const hz = peaks.map((x) => (x / cols.length) * 3000);
    expect(hz).toHaveLength(2);
    hz.forEach((f, i) => expect(Math.abs(f - (TONES[i] as number))).toBeLessThan(40));
    await page.screenshot({ path: join(ARTIFACTS, 'audio-waterfall.png') });
  });

  it('CW gates the decoder stream off; RTTY gets 12 kHz blocks without restarting audio', async () => {
    await page.click('#dec-tabs .tab[data-tab="cw"]');
    await page.waitForTimeout(1000);
    expect((await dsp()).blocks).toBe(0);
    const captures = await page.evaluate(() => (window as unknown as { kvnCaptures: number }).kvnCaptures);

    await page.click('#dec-tabs .tab[data-tab="rtty"]');
    await page.waitForTimeout(4000);
    const d = await dsp();
    expect(d.key).toBe('rtty');
    expect(d.samples).toBe(d.blocks * 600);
    const rate = ((d.samples - 600) * 1000) / (d.last - d.first);
    expect(rate).toBeGreaterThan(11000);
    expect(rate).toBeLessThan(13000);
    expect(await page.evaluate(() => (window as unknown as { kvnCaptures: number }).kvnCaptures)).toBe(captures);
    expect(await page.evaluate(() => window.KVN_DEBUG?.audio?.on)).toBe(true);
  });

  it('stops', async () => {
    await page.click('#aud-start');
    expect(await page.evaluate(() => window.KVN_DEBUG?.audio?.on)).toBe(false);
    expect(await page.textContent('#aud-note')).toBe('Audio non attivo.');
    expect(station.pageErrors).toEqual([]);
  });
});
