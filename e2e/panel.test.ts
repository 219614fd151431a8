// The main panel against the real executable and the radio simulator: the
// operator connects, tunes, changes mode, filter, DATA, a level and a
// function; every change must reach the simulated radio (read from the
// simulator's own log of received frames), and a change made on the radio
// must reach the page.
//
// Needs build/korvane and build/tools/rigsim/rigsim; skipped without them.
// Screenshots: e2e/artifacts/panel-*.png.

import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ARTIFACTS, BIN, ROTATION_MS, RIGSIM, type Rigsim, Station, have, shownFreq, turnKnob } from './support/harness';

const ready = have(BIN) && have(RIGSIM);
if (!ready) console.warn(`e2e: ${have(BIN) ? RIGSIM : BIN} not found, panel test skipped (build it first)`);

/** The CI-V "set frequency" frame the radio should hear for `hz`. */
const setFreqFrame = (hz: number) => {
  const d = String(hz).padStart(10, '0');
  const pairs = [8, 6, 4, 2, 0].map((i) => d.slice(i, i + 2));
  return `FE FE 94 E0 05 ${pairs.join(' ')} FD`;
};

describe.skipIf(!ready)('main panel with the simulated IC-7300', () => {
  const station = new Station('panel');
  const { pageErrors } = station;
  const txPosts = station.requestsTo('/api/tx', (r) => r.postData() ?? '');
  let sim: Rigsim;
  let page: Page;

  /** Waits until the simulator has heard `frame` since the last mark. */
  const heard = async (frame: string, timeout = 5000) => {
    await expect.poll(() => sim.heardSince(), { timeout }).toContain(frame);
  };

  beforeAll(async () => {
    ({ sim, page } = await station.start());
  });

  afterAll(() => station.close());

  it('connects on the automatic port and shows the radio', async () => {
    await expect.poll(() => page.locator('#port option').allTextContents()).toContain('IC-7300 (rigsim)  ← radio');
    expect(await page.inputValue('#port')).toBe('auto');
    await page.getByRole('button', { name: 'Connetti radio' }).click();
    await expect.poll(() => page.textContent('#status .txt'), { timeout: 20_000 }).toMatch(/^Connesso/);
    expect(await page.getAttribute('#status', 'class')).toBe('pill on');
    // However long the port's path, the pill keeps to one line; its tooltip has the whole text.
    const pill = await page.evaluate(() => {
      const txt = document.querySelector<HTMLElement>('#status .txt') as HTMLElement;
      return {
        lines: txt.getBoundingClientRect().height / parseFloat(getComputedStyle(txt).lineHeight),
        text: txt.textContent,
        title: document.getElementById('status')?.title,
      };
    });
    expect(pill.lines).toBeLessThan(1.5);
    expect(pill.title).toBe(pill.text);
    expect(await page.textContent('#radio-id')).toBe('IC-7300 · 94h');
    // The initial read reached the radio and its answers reached the page.
    await heard('FE FE 94 E0 14 0A FD');
    await expect.poll(() => shownFreq(page)).toBe('14.074.000');
    expect(await page.isEnabled('[data-mode="3"]')).toBe(true);
    await page.screenshot({ path: join(ARTIFACTS, 'panel-connected.png') });
  });

  it('tunes with the knob', async () => {
    sim.mark();
    await turnKnob(page);
    const hz = await page.evaluate(() => (window.KVN_DEBUG?.state as { freq: number }).freq);
    expect(hz).toBe(14_074_900); // 95° clockwise: nine steps of 100 Hz
    await heard(setFreqFrame(hz));
    expect(await shownFreq(page)).toBe('14.074.900');
  });

  it('tunes to a typed frequency', async () => {
    sim.mark();
    await page.fill('#fentry', '7074');
    await page.press('#fentry', 'Enter');
    await heard(setFreqFrame(7_074_000));
    expect(await shownFreq(page)).toBe('7.074.000');
    expect(await page.textContent('#band-tag')).toBe('40m · banda radioamatoriale');
  });

  it('goes to a band from the band menu', async () => {
    sim.mark();
    await page.click('#band-btn');
    await page.screenshot({ path: join(ARTIFACTS, 'panel-bands.png') });
    await page.click('[data-band="30"]');
    await heard(setFreqFrame(10_136_000));
    await heard('FE FE 94 E0 06 01 01 FD');
    await heard('FE FE 94 E0 1A 06 01 01 FD');
    // A poll answer sent between the mode and the DATA command shows DATA off
    // until the next read of DATA, at most one polling rotation later.
    await expect.poll(() => page.textContent('#d-mode'), { timeout: ROTATION_MS }).toBe('USB-D');
    expect(await page.isHidden('#band-menu')).toBe(true);
  });

  it('changes mode, filter and DATA', async () => {
    sim.mark();
    await page.click('[data-mode="3"]'); // CW: DATA goes off without a command
    await heard('FE FE 94 E0 06 03 01 FD');
    await page.click('[data-fil="2"]');
    await heard('FE FE 94 E0 06 03 02 FD');
    await page.click('[data-mode="1"]');
    await heard('FE FE 94 E0 06 01 02 FD');
    await page.click('#data-btn');
    await heard('FE FE 94 E0 1A 06 01 02 FD');
    expect(sim.heardSince().filter((f) => f.startsWith('FE FE 94 E0 1A 06 00'))).toHaveLength(1); // only the USB press
    await expect.poll(() => page.textContent('#d-mode'), { timeout: ROTATION_MS }).toBe('USB-D');
    await expect.poll(() => page.textContent('#d-fil'), { timeout: ROTATION_MS }).toBe('FIL2');
    expect(await page.getAttribute('[data-mode="1"]', 'class')).toContain('on');
  });

  it('moves a level slider and switches a function', async () => {
    sim.mark();
    await page.focus('input[data-lvl="01"]');
    await page.keyboard.press('End');
    await heard('FE FE 94 E0 14 01 02 55 FD');
    expect(await page.locator('input[data-lvl="01"] ~ .lv-val').textContent()).toBe('100%');
    await page.click('#nb');
    await heard('FE FE 94 E0 16 22 01 FD');
    expect(await page.getAttribute('#nb', 'class')).toContain('on');
  });

  it('shows a change made on the radio', async () => {
    sim.operate('f 7100000');
    await expect.poll(() => shownFreq(page), { timeout: 10_000 }).toBe('7.100.000');
    sim.operate('m LSB 3');
    await expect.poll(() => page.textContent('#d-mode'), { timeout: 10_000 }).toMatch(/^LSB/);
    expect(await page.textContent('#d-fil')).toBe('FIL3');
    await page.screenshot({ path: join(ARTIFACTS, 'panel-radio-change.png') });
  });

  it('disconnects leaving the air and the scope first', async () => {
    // Key the radio behind the page's back; the page learns it from its polling.
    const token = await page.evaluate(() => window.IC7_NATIVE?.token ?? '');
    await page.evaluate(async (t) => {
      await fetch('/api/tx', { method: 'POST', headers: { 'X-IC7-Token': t }, body: 'FEFE94E01C0001FD' });
    }, token);
    await expect.poll(() => page.evaluate(() => (window.KVN_DEBUG?.state as { tx: boolean }).tx), { timeout: 10_000 }).toBe(true);
    await page.evaluate(() => ((window.KVN_DEBUG?.state as { scopeOn: boolean }).scopeOn = true));
    sim.mark();
    txPosts.length = 0;
    await page.getByRole('button', { name: 'Disconnetti' }).click();
    await expect.poll(() => page.textContent('#status .txt')).toBe('Disconnesso');
    expect(txPosts.join('\n')).toContain('FEFE94E01C0000FD\nFEFE94E0271100FD');
    await heard('FE FE 94 E0 27 11 00 FD');
    expect(await page.textContent('#radio-id')).toBe('—');
    expect(await page.isDisabled('[data-mode="3"]')).toBe(true);
  });

  it('tells the operator when the radio vanishes', async () => {
    await page.getByRole('button', { name: 'Connetti radio' }).click();
    await expect.poll(() => page.textContent('#status .txt'), { timeout: 20_000 }).toMatch(/^Connesso/);
    sim.child.kill('SIGUSR2');
    await expect.poll(() => page.locator('#toasts .toast').allTextContents(), { timeout: 15_000 }).toContain('Collegamento con la radio perso');
    expect(await page.textContent('#status .txt')).toBe('Radio scollegata');
    await page.screenshot({ path: join(ARTIFACTS, 'panel-vanished.png') });
    expect(pageErrors).toEqual([]);
  });
});
