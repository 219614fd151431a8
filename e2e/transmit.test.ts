// Transmitting safely, against the real executable and the simulated IC-7300:
// PTT keys the radio; the time-out, disconnecting, closing the page and the
// program ending each leave it unkeyed; TUNE puts mode and power back; the
// RF scope draws the radio's sweeps and a click on it tunes the radio.
//
// Needs build/korvane and build/tools/rigsim/rigsim; skipped without them.

import { join } from 'node:path';
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ARTIFACTS, BIN, RIGSIM, type Rigsim, Station, have, stop } from './support/harness';

const ready = have(BIN) && have(RIGSIM);
const TX_OFF = 'FE FE 94 E0 1C 00 00 FD';

/** The simulator's status lines of one kind ("mode", "power") since `from` (an offset in its output). */
const statusLines = (sim: Rigsim, kind: string, from: number): string[] =>
  [...sim.out.slice(from).matchAll(new RegExp(`^rigsim: ${kind} (.+)$`, 'gm'))].map((m) => m[1] as string);

async function connect(page: Page): Promise<void> {
  await page.getByRole('button', { name: 'Connetti radio' }).click();
  await expect.poll(() => page.textContent('#status .txt'), { timeout: 20_000 }).toMatch(/^Connesso/);
  await expect.poll(() => page.isEnabled('#ptt')).toBe(true);
}

/** Presses PTT and waits for the radio to transmit and the page to show it (once the radio's answer is back). */
async function key(page: Page, sim: Rigsim): Promise<void> {
  await page.click('#ptt');
  await expect.poll(() => sim.transmitting(), { timeout: 5000 }).toBe(true);
  await expect.poll(() => page.textContent('#ptt')).toBe('TX · RILASCIA');
}

describe.skipIf(!ready)('transmit controls with the simulated IC-7300', () => {
  const station = new Station('transmit', [], { settings: async () => ({ txEnabled: true, txTimeout: 4 }) });
  let sim: Rigsim;
  let page: Page;
  let context: BrowserContext;

  beforeAll(async () => {
    ({ sim, page } = await station.start());
    context = page.context();
    context.on('dialog', (d) => void d.accept());
  });

  afterAll(() => station.close());

  it('PTT keys the radio and a second press releases it', async () => {
    await connect(page);
    await key(page, sim);
    await page.click('#ptt');
    await expect.poll(() => sim.transmitting()).toBe(false);
    await expect.poll(() => page.textContent('#ptt')).toBe('PTT');
  });

  it('the time-out ends a forgotten transmission', async () => {
    await key(page, sim);
    await expect.poll(() => sim.transmitting(), { timeout: 8000 }).toBe(false);
    expect(await page.locator('#toasts').textContent()).toContain('Time-out TX: ritorno in ricezione');
    expect(await page.textContent('#log')).toContain('Time-out TX raggiunto');
  });

  it('TUNE sends an FM carrier at 10 W, then puts mode and power back and checks them', async () => {
    const from = sim.out.length;
    await page.click('#tune');
    await expect.poll(() => sim.transmitting(), { timeout: 5000 }).toBe(true);
    expect(statusLines(sim, 'mode', from)).toEqual(['FM FIL1']);
    expect(statusLines(sim, 'power', from)[0]).toBe('26'); // 10 W of 100
    expect(await page.textContent('#tune')).toMatch(/^TX FM 10 W · \d s$/);
    await expect.poll(() => sim.transmitting(), { timeout: 10_000 }).toBe(false);
    await expect.poll(() => page.locator('#toasts').textContent(), { timeout: 10_000 }).toContain('TUNE terminato: di nuovo in ricezione in USB');
    expect(statusLines(sim, 'mode', from).at(-1)).toBe('USB FIL1');
    const powers = statusLines(sim, 'power', from);
    expect(powers.length).toBeGreaterThanOrEqual(2);
    expect(powers.at(-1)).not.toBe('26');
    expect(await page.textContent('#tune')).toBe('TUNE');
  });

  it('draws the RF scope and tunes where it is clicked', async () => {
    await page.click('#tab-rf');
    await page.click('#scope-btn');
    await expect.poll(() => page.evaluate(() => window.KVN_DEBUG?.scope?.sweeps ?? 0), { timeout: 10_000 }).toBeGreaterThan(3);
    expect(await page.textContent('#scope-btn')).toBe('Disattiva spettro RF');
    const range = await page.evaluate(() => window.KVN_DEBUG?.scopeRecord as { start: number; end: number });
    expect(range.end - range.start).toBe(50_000);
    expect(await page.textContent('#scope-range')).toMatch(/^\d+\.\d{3}\.\d{3} – \d+\.\d{3}\.\d{3}$/);
    await page.screenshot({ path: join(ARTIFACTS, 'transmit-scope.png'), fullPage: true });

    const box = await page.locator('#scope-spec').boundingBox();
    if (!box) throw new Error('no scope canvas');
    const x = Math.round(box.width * 0.75);
    await page.locator('#scope-spec').click({ position: { x, y: Math.round(box.height / 2) } });
    const want = Math.round((range.start + (x / box.width) * (range.end - range.start)) / 100) * 100;
    await expect.poll(() => page.evaluate(() => (window.KVN_DEBUG?.state as { freq: number }).freq)).toBe(want);
    await expect.poll(() => sim.out).toMatch(/05 \d\d \d\d \d\d \d\d 00 FD/);

    await page.click('#scope-btn');
    await expect.poll(() => page.textContent('#scope-btn')).toBe('Attiva spettro RF');
  });

  it('disconnecting while keyed unkeys the radio first', async () => {
    await key(page, sim);
    sim.mark();
    await page.click('#disconnect');
    await expect.poll(() => sim.transmitting()).toBe(false);
    // Sent before the link closed (polls already on their way may arrive first).
    expect(sim.heardSince()).toContain(TX_OFF);
    await connect(page);
  });

  it('closing the page while keyed unkeys the radio', async () => {
    await key(page, sim);
    await page.close({ runBeforeUnload: true });
    await expect.poll(() => sim.transmitting(), { timeout: 5000 }).toBe(false);
  });

  it('the program ending while keyed unkeys the radio', async () => {
    if (!station.app) throw new Error('no station');
    const url = await station.app.address();
    page = await context.newPage(); // the same saved settings
    await page.goto(url);
    await connect(page);
    await key(page, sim);
    await stop(station.app.child);
    await expect.poll(() => sim.transmitting(), { timeout: 5000 }).toBe(false);
    expect(station.pageErrors).toEqual([]);
  });
});
