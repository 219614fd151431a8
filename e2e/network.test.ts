// The radio over its network link: the page connects through the simulator's
// network server, shows its receive audio on the waterfall and transmits a
// tone through the network sink, with DATA on for the transmission.
//
// Needs build/korvane and build/tools/rigsim/rigsim; skipped without them.

import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { columnPeaks, waterfallColumns } from './support/canvas';
import { ARTIFACTS, BIN, RIGSIM, type Rigsim, Station, have } from './support/harness';
import { readWav } from './support/wav';

const ready = have(BIN) && have(RIGSIM);
const USER = 'kvn-op';
const PASS = 'pa55-word';

describe.skipIf(!ready)('network radio', async () => {
  const dir = await mkdtemp(join(tmpdir(), 'kvn-e2e-lan-'));
  const recording = join(dir, 'tx.wav');
  const station = new Station('network', ['--lan', '127.0.0.1:0', '--user', USER, '--pass', PASS, '--record-tx', recording]);
  /** Transmit audio posts: when, and whether they carry sound (rather than the silence around it). */
  const audioPosts = station.requestsTo('/api/lan/tx', (r) => {
    const b = r.postDataBuffer() ?? Buffer.alloc(0);
    let sound = false;
    for (let i = 0; i + 1 < b.length && !sound; i += 2) sound = Math.abs(b.readInt16LE(i)) > 2000;
    return { at: Date.now(), sound };
  });
  const civPosts = station.requestsTo('/api/tx', (r) => ({ at: Date.now(), body: r.postData() ?? '' }));
  let sim: Rigsim;
  let page: Page;

  beforeAll(async () => {
    ({ sim, page } = await station.start());
  });

  afterAll(async () => {
    await station.close();
    if (!process.env.KVN_KEEP) await rm(dir, { recursive: true, force: true });
  });

  it('connects over the network with the address and credentials typed next to the port', async () => {
    const [host, port] = (await sim.lanAddress()).split(':') as [string, string];
    await page.selectOption('#port', 'LAN');
    await page.fill('#lan-host', host);
    await page.fill('#lan-port', port);
    await page.fill('#lan-user', USER);
    await page.fill('#lan-pass', PASS);
    await page.locator('#lan-pass').blur();
    expect(await page.textContent('#port option[value="LAN"]')).toBe(`🌐 Rete: ${host}`);
    await page.getByRole('button', { name: 'Connetti radio' }).click();
    await expect.poll(() => page.textContent('#status .txt'), { timeout: 20_000 }).toMatch(/^Connesso/);
    expect(await page.evaluate(() => (window.KVN_DEBUG?.state as { lan: boolean }).lan)).toBe(true);
  });

  it("shows the radio's audio on the waterfall", async () => {
    // Audio starts by itself after connecting, from the network.
    await expect.poll(() => page.evaluate(() => window.KVN_DEBUG?.audio?.on), { timeout: 10_000 }).toBe(true);
    expect(await page.evaluate(() => window.KVN_DEBUG?.audio?.source)).toBe('net');
    expect(await page.textContent('#aud-note')).toMatch(/^Audio dalla rete \(server della radio, 48 kHz\) · \d+ Hz\./);
    await page.waitForTimeout(2500);
    // The simulator's test signal: steady tones at 700, 1500 and 2200 Hz (and a keyed 1000 Hz tone).
    const cols = await waterfallColumns(page, '#aud-wf');
    const hz = columnPeaks(cols, 4).map((x) => (x / cols.length) * 3000);
    for (const f of [700, 1500, 2200]) expect(Math.min(...hz.map((h) => Math.abs(h - f)))).toBeLessThan(40);
    await page.screenshot({ path: join(ARTIFACTS, 'network-waterfall.png') });
  });

  it('transmits a 1 kHz tone: DATA on, keyed, audio complete at 48 kHz, unkeyed 450 ms after the end, DATA back', async () => {
    const from = sim.out.length;
    const civFrom = civPosts.length;
    await page.evaluate(async () => {
      const tone = Float32Array.from({ length: 48000 }, (_, i) => 0.8 * Math.sin((2 * Math.PI * 1000 * i) / 48000));
      await window.KVN_DEBUG?.transmit?.(tone, 48000);
    });
    const status = [...sim.out.slice(from).matchAll(/^rigsim: (tx on|tx off|mode .+)$/gm)].map((m) => m[1]);
    expect(status).toEqual(['mode USB-D FIL1', 'tx on', 'tx off', 'mode USB FIL1']);

    // The key-up frame left about 450 ms after the last of the tone (seen from the test, with its jitter).
    const unkey = civPosts.slice(civFrom).find((p) => /1C0000FD/i.test(p.body.replace(/\s/g, '')));
    expect(unkey).toBeDefined();
    const lastAudio = Math.max(...audioPosts.filter((p) => p.sound).map((p) => p.at));
    expect((unkey?.at ?? 0) - lastAudio).toBeGreaterThanOrEqual(300); // without the hold: within one 60 ms send turn
    expect((unkey?.at ?? 0) - lastAudio).toBeLessThan(900);

    // What the radio received: one second of 1 kHz, whole and in order.
    await expect.poll(async () => readWav(await readFile(recording)).pcm.length, { timeout: 5000 }).toBeGreaterThanOrEqual(48000);
    const { rate, pcm } = readWav(await readFile(recording));
    expect(rate).toBe(48000);
    let first = -1;
    let last = -1;
    for (let i = 0; i < pcm.length; i++) {
      if (Math.abs(pcm[i] as number) > 2000) {
        if (first < 0) first = i;
        last = i;
      }
    }
    expect(last - first).toBeGreaterThan(48000 - 100);
    expect(last - first).toBeLessThan(48000 + 100);
    let crossings = 0;
    for (let i = first + 1; i <= last; i++) if ((pcm[i - 1] as number) < 0 && (pcm[i] as number) >= 0) crossings++;
    expect(crossings).toBeGreaterThanOrEqual(998);
    expect(crossings).toBeLessThanOrEqual(1001);
    expect(station.pageErrors).toEqual([]);
  });
});
