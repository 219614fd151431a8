// A Yaesu radio: the operator picks the FT-991A, connects on the simulator's
// port, tunes, changes mode and DATA, moves a level and reads the S-meter. The program turns the
// page's CI-V into Yaesu CAT commands; the simulator's log of what it heard
// proves that each change got through, and a change made on the radio must
// come back.
//
// Needs build/korvane and a build/tools/rigsim/rigsim that can be an FT-991A
// (--model ft991a); skipped without them. Screenshot: e2e/artifacts/yaesu-*.png.

import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ARTIFACTS, BIN, RIGSIM, ROTATION_MS, type Rigsim, Station, have, rigsimKnows, shownFreq, turnKnob } from './support/harness';

const canYaesu = have(RIGSIM) && rigsimKnows('ft991a');
if (!have(BIN)) console.warn(`e2e: ${BIN} not found, Yaesu test skipped (build it first)`);
else if (!canYaesu) console.warn(`e2e: ${RIGSIM} cannot be an FT-991A (no "--model ft991a" in its --help), Yaesu test skipped`);

describe.skipIf(!have(BIN) || !canYaesu)('a Yaesu radio (the simulated FT-991A)', () => {
  const station = new Station('yaesu', ['--model', 'ft991a']);
  const { pageErrors } = station;
  const connectBodies = station.requestsTo('/api/connect', (r): unknown => r.postDataJSON());
  let sim: Rigsim;
  let page: Page;
  /** Each step needs the link: without it, it stops at once instead of waiting out its time limits. */
  let connected = false;
  const needLink = () => expect(connected, 'no link to the radio (see the connect step)').toBe(true);

  /** Waits until the simulator has heard `cmd` since the last mark. */
  const heard = async (cmd: string, timeout = 5000) => {
    await expect.poll(() => sim.catSince(), { timeout }).toContain(cmd);
  };

  beforeAll(async () => {
    ({ sim, page } = await station.start());
  });

  afterAll(() => station.close());

  it('connects as an FT-991A and says so', async () => {
    await page.selectOption('#model', 'ft991a');
    await expect.poll(() => page.locator('#port option').allTextContents()).toContain('FT-991A (rigsim)');
    await page.selectOption('#port', sim.link);
    await page.getByRole('button', { name: 'Connetti radio' }).click();
    await expect.poll(() => page.textContent('#status .txt'), { timeout: 30_000 }).toMatch(/^Connesso/);
    expect(connectBodies).toEqual([{ port: sim.link, baud: 38400, addr: 'auto', model: 'ft991a' }]);
    expect(await page.textContent('#radio-id')).toBe('FT-991A · CAT Yaesu');
    // The initial read reached the radio (its frequency and mode) and the answers came back.
    await expect.poll(() => sim.catHeard(), { timeout: 10_000 }).toEqual(expect.arrayContaining(['FA;', 'MD0;']));
    await expect.poll(() => shownFreq(page), { timeout: 10_000 }).toBe('14.074.000');
    expect(await page.textContent('#d-mode')).toBe('USB');
    await page.screenshot({ path: join(ARTIFACTS, 'yaesu-connected.png') });
    connected = true;
  });

  it('tunes with the knob and to a typed frequency', async () => {
    needLink();
    sim.catMark();
    await turnKnob(page);
    await heard('FA014074900;');

    sim.catMark();
    await page.fill('#fentry', '7074');
    await page.press('#fentry', 'Enter');
    await heard('FA007074000;');
    await expect.poll(() => shownFreq(page), { timeout: ROTATION_MS }).toBe('7.074.000');
  });

  it('changes mode and DATA', async () => {
    needLink();
    sim.catMark();
    await page.click('[data-mode="3"]');
    await heard('MD03;');
    await page.click('[data-mode="1"]');
    await heard('MD02;');
    await page.click('#data-btn');
    await heard('MD0C;');
    // DATA-USB is USB with DATA on. A poll answer sent before the change may
    // show the old mode for a moment.
    await expect.poll(() => page.textContent('#d-mode'), { timeout: ROTATION_MS }).toBe('USB-D');
  });

  it('moves a level and reads the S-meter', async () => {
    needLink();
    sim.catMark();
    await page.focus('input[data-lvl="01"]');
    await page.keyboard.press('End');
    await heard('AG0255;');
    expect(await page.locator('input[data-lvl="01"] ~ .lv-val').textContent()).toBe('100%');

    // The page shows no meters yet: the proof is the radio asked for its
    // S-meter and the reading reaching the page (its log, with polling shown).
    await page.check('#verbose');
    await heard('SM0;');
    await expect
      .poll(() => page.locator('#log .ln .m').allTextContents(), { timeout: 5000 })
      .toEqual(expect.arrayContaining([expect.stringMatching(/^RX FE FE E0 FA 15 02 0\d \d\d FD$/)]));
    await page.uncheck('#verbose');
  });

  it('follows a change made on the radio', async () => {
    needLink();
    sim.operate('f 21074000');
    await expect.poll(() => shownFreq(page), { timeout: ROTATION_MS }).toBe('21.074.000');
    await page.screenshot({ path: join(ARTIFACTS, 'yaesu-radio-change.png') });
  });

  it('disconnects', async () => {
    needLink();
    await page.getByRole('button', { name: 'Disconnetti' }).click();
    await expect.poll(() => page.textContent('#status .txt')).toBe('Disconnesso');
    expect(await page.textContent('#radio-id')).toBe('—');
    expect(pageErrors).toEqual([]);
  });
});
