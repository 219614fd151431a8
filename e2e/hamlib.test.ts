// A radio driven through Hamlib: the operator picks "Hamlib" and then the
// Icom IC-7300 in Hamlib's list, connects on the simulator's port, tunes and
// changes mode. The program runs Hamlib's own rigctld, which speaks CI-V to
// the simulator; the simulator's log of received frames proves that each
// change got through, and a change made on the radio must come back.
//
// Needs build/korvane, build/tools/rigsim/rigsim and rigctld (Debian
// libhamlib-utils); skipped without them. Screenshot: e2e/artifacts/hamlib-*.png.

import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ARTIFACTS, BIN, RIGSIM, ROTATION_MS, type Rigsim, Station, have, shownFreq, turnKnob } from './support/harness';

const RIGCTLD = process.env.KVN_RIGCTLD ?? '/usr/bin/rigctld';
const missing = [BIN, RIGSIM, RIGCTLD].filter((p) => !have(p));
if (missing.length) console.warn(`e2e: ${missing.join(', ')} not found, Hamlib test skipped (rigctld comes with Debian's libhamlib-utils)`);

const IC7300 = 3073;
const HAMLIB = { model: IC7300, name: 'Icom IC-7300', baud: 115200, ptt: 'RIG', pttPort: '', extra: '' };

/** BCD pairs of a frequency, least significant first, as the radio reads them. */
const bcd = (hz: number) => {
  const d = String(hz).padStart(10, '0');
  return [8, 6, 4, 2, 0].map((i) => d.slice(i, i + 2)).join(' ');
};

/** Frames that set `hz` on the radio: Hamlib sets the selected VFO (25 00) or the frequency (05). */
const setFreqFrames = (hz: number) => [`FE FE 94 E0 25 00 ${bcd(hz)} FD`, `FE FE 94 E0 05 ${bcd(hz)} FD`];

describe.skipIf(missing.length > 0)('a radio through Hamlib (rigctld and the simulated IC-7300)', () => {
  const station = new Station('hamlib');
  const { pageErrors } = station;
  const connectBodies = station.requestsTo('/api/connect', (r): unknown => r.postDataJSON());
  let sim: Rigsim;
  let page: Page;
  /** Each step needs the one before: without it, it stops at once instead of waiting out its time limits. */
  const done = { chosen: false, connected: false };
  const need = (step: keyof typeof done) => expect(done[step], `step "${step}" did not succeed (see above)`).toBe(true);

  /** Waits until the simulator has heard, since the last mark, a frame that starts with one of `prefixes`. */
  const heardOneOf = async (prefixes: string[], timeout = 10_000) => {
    await expect
      .poll(() => sim.heardSince().some((f) => prefixes.some((p) => f.startsWith(p))), { timeout, message: `the radio should hear ${prefixes.join(' or ')}` })
      .toBe(true);
  };

  beforeAll(async () => {
    ({ sim, page } = await station.start());
  });

  afterAll(() => station.close());

  it('offers the IC-7300 in Hamlib\'s list, by maker and then model', async () => {
    await page.selectOption('#model', 'hamlib');
    expect(await page.isVisible('#hl-mfg')).toBe(true);
    await expect
      .poll(() => page.locator('#hl-mfg option').allTextContents(), {
        timeout: 15_000,
        message: `Hamlib's makers, as the program lists them (${await page.textContent('#hl-msg')})`,
      })
      .toContain('Icom');
    expect(await page.textContent('#hl-msg')).toMatch(/^\d{3,} modelli · Hamlib \d/);
    await page.selectOption('#hl-mfg', 'Icom');
    expect(await page.locator('#hl-model option').allTextContents()).toContain(`IC-7300 · #${IC7300}`);
    await page.selectOption('#hl-model', String(IC7300));
    await page.selectOption('#hl-baud', '115200');
    expect(await page.inputValue('#hl-ptt')).toBe('RIG');
    const saved = await page.evaluate(() => JSON.parse(localStorage.getItem('ic7_settings') ?? '{}'));
    expect(saved).toMatchObject({ model: 'hamlib', hamlib: HAMLIB });
    done.chosen = true;
  });

  it('connects through rigctld on the simulator\'s port and says so', async () => {
    need('chosen');
    await page.selectOption('#port', sim.link);
    await page.getByRole('button', { name: 'Connetti radio' }).click();
    await expect.poll(() => page.textContent('#status .txt'), { timeout: 30_000 }).toMatch(/^Connesso/);
    expect(connectBodies).toEqual([expect.objectContaining({ port: sim.link, model: 'hamlib', hamlib: HAMLIB })]);
    expect(await page.textContent('#radio-id')).toBe('Icom IC-7300 · Hamlib');
    expect(await page.isDisabled('#hl-model')).toBe(true);
    // The initial read went through Hamlib to the radio and back.
    await expect.poll(() => shownFreq(page), { timeout: 10_000 }).toBe('14.074.000');
    expect(await page.textContent('#d-mode')).toBe('USB');
    await page.screenshot({ path: join(ARTIFACTS, 'hamlib-connected.png') });
    done.connected = true;
  });

  it('tunes with the knob and to a typed frequency', async () => {
    need('connected');
    sim.mark();
    await turnKnob(page);
    await heardOneOf(setFreqFrames(14_074_900));
    await expect.poll(() => shownFreq(page), { timeout: ROTATION_MS }).toBe('14.074.900');

    sim.mark();
    await page.fill('#fentry', '7074');
    await page.press('#fentry', 'Enter');
    await heardOneOf(setFreqFrames(7_074_000));
    // A poll answer sent before the change may show the old value for a moment.
    await expect.poll(() => shownFreq(page), { timeout: ROTATION_MS }).toBe('7.074.000');
  });

  it('changes mode, and DATA becomes Hamlib\'s packet mode', async () => {
    need('connected');
    sim.mark();
    await page.click('[data-mode="3"]');
    await heardOneOf(['FE FE 94 E0 26 00 03', 'FE FE 94 E0 06 03']);
    await expect.poll(() => page.textContent('#d-mode'), { timeout: ROTATION_MS }).toBe('CW');

    sim.mark();
    await page.click('[data-mode="1"]');
    await heardOneOf(['FE FE 94 E0 26 00 01 00', 'FE FE 94 E0 06 01']);
    sim.mark();
    await page.click('#data-btn');
    // PKTUSB on an IC-7300: USB with DATA on.
    await heardOneOf(['FE FE 94 E0 26 00 01 01', 'FE FE 94 E0 1A 06 01']);
    await expect.poll(() => page.textContent('#d-mode'), { timeout: ROTATION_MS }).toBe('USB-D');
  });

  it('follows a change made on the radio', async () => {
    need('connected');
    sim.operate('f 10136000');
    await expect.poll(() => shownFreq(page), { timeout: ROTATION_MS }).toBe('10.136.000');
    // The radio keeps DATA on: Hamlib reports PKTLSB.
    sim.operate('m LSB');
    await expect.poll(() => page.textContent('#d-mode'), { timeout: ROTATION_MS }).toBe('LSB-D');
    await page.screenshot({ path: join(ARTIFACTS, 'hamlib-radio-change.png') });
  });

  it('disconnects and leaves the choice for the next time', async () => {
    need('connected');
    await page.getByRole('button', { name: 'Disconnetti' }).click();
    await expect.poll(() => page.textContent('#status .txt')).toBe('Disconnesso');
    expect(await page.textContent('#radio-id')).toBe('—');
    expect(await page.isEnabled('#hl-model')).toBe(true);
    expect(await page.inputValue('#hl-model')).toBe(String(IC7300));
    expect(pageErrors).toEqual([]);
  });
});
