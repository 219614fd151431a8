// The page on its own, in a plain browser, driving a radio over Web Serial.
// navigator.serial is replaced by a fake port in front of a small IC-7300
// (web/test/support/fake-radio.ts), bundled into the page before it loads.
//
// Needs build/web/index.html (npm run build:web). Screenshot:
// e2e/artifacts/webserial.png.

import { readFile } from 'node:fs/promises';
import { type Server, createServer } from 'node:http';
import { join } from 'node:path';
import * as esbuild from 'esbuild';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { ARTIFACTS, ROOT, have, launchChromium } from './support/harness';

const PAGE = join(ROOT, 'build', 'web', 'index.html');
const built = have(PAGE);
if (!built) console.warn(`e2e: ${PAGE} not found, Web Serial test skipped (npm run build:web)`);

const INSTALL = `
import { FakeSerial, FakeSerialPort } from './fake-serial';
const port = new FakeSerialPort();
const serial = new FakeSerial(port);
Object.defineProperty(navigator, 'serial', { value: serial, configurable: true });
window.__fake = { port, serial, radio: port.radio };
`;

type Fake = { port: { hangWrites: boolean; release(): void; baudRate: number }; serial: { unplug(): void }; radio: Record<string, unknown> & { heard: number[][] } };
declare global {
  interface Window {
    __fake: Fake;
  }
}

describe.skipIf(!built)('Web Serial in a plain browser', () => {
  let server: Server;
  let url = '';
  let fakeScript = '';
  let browser: Browser | undefined;
  let context: BrowserContext;
  let page: Page;
  const errors: string[] = [];

  beforeAll(async () => {
    const html = await readFile(PAGE);
    server = createServer((_req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      res.end(html);
    });
    await new Promise<void>((res) => server.listen(0, '127.0.0.1', res));
    const addr = server.address();
    url = `http://127.0.0.1:${typeof addr === 'object' && addr ? addr.port : 0}/`;
    const out = await esbuild.build({
      stdin: { contents: INSTALL, resolveDir: join(ROOT, 'web', 'test', 'support'), loader: 'ts' },
      bundle: true,
      write: false,
      format: 'iife',
      target: 'es2020',
    });
    fakeScript = out.outputFiles[0]?.text ?? '';
    browser = await launchChromium();
  });

  afterAll(async () => {
    await browser?.close().catch(() => undefined);
    await new Promise((res) => server?.close(res));
  });

  /** A fresh page with the fake port and these settings saved. */
  async function open(settings: Record<string, unknown>, radio: Record<string, unknown> = {}): Promise<void> {
    context = await (browser as Browser).newContext({ viewport: { width: 1280, height: 900 } });
    await context.addInitScript(
      ({ script, saved, radio }) => {
        localStorage.setItem('ic7_settings', JSON.stringify(saved));
        new Function(script)();
        Object.assign(window.__fake.radio, radio);
      },
      { script: fakeScript, saved: settings, radio },
    );
    page = await context.newPage();
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(url);
  }

  afterEach(async () => {
    await context?.close();
  });

  const heard = () => page.evaluate(() => window.__fake.radio.heard.map((f) => f.map((b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' ')));
  const pillText = () => page.textContent('#status .txt');

  it('send-only: connects at address 94 and sends the shown frequency at once', async () => {
    await open({ readRadio: false, baud: 19200 });
    expect(await page.isHidden('#compat')).toBe(true);
    await page.getByRole('button', { name: 'Connetti radio' }).click();
    await expect.poll(pillText).toBe('Connesso · solo invio');
    expect(await page.evaluate(() => window.__fake.port.baudRate)).toBe(19200);
    expect(await page.textContent('#radio-id')).toBe('IC-7300 · 94h');
    await expect.poll(heard).toEqual(['FE FE 94 E0 05 00 40 07 14 00 FD']);
    expect(await page.isVisible('#sendonly-note')).toBe(true);
    await page.fill('#fentry', '3,573');
    await page.press('#fentry', 'Enter');
    await expect.poll(() => page.evaluate(() => window.__fake.radio.freq)).toBe(3_573_000);
    await page.waitForTimeout(1500);
    expect(await heard()).toHaveLength(2); // nothing is polled without reading
  });

  it('reading: finds the radio at B6 and shows what it reads', async () => {
    await open({ readRadio: true }, { addr: 0xb6, freq: 21_074_000, mode: 0x00 });
    await page.getByRole('button', { name: 'Connetti radio' }).click();
    await expect.poll(() => page.textContent('#radio-id')).toBe('IC-7300MK2 · B6h');
    await expect.poll(() => page.locator('#log .m').allTextContents()).toContain("Radio trovata all'indirizzo CI-V B6h");
    await expect.poll(() => page.textContent('#band-tag')).toBe('15m · banda radioamatoriale');
    // The mode is read in its own turn of the poll, after the frequency.
    await expect.poll(() => page.textContent('#d-mode')).toBe('LSB');
    await expect.poll(pillText, { timeout: 3000 }).toBe('Connesso');
    expect((await heard()).slice(0, 3)).toEqual(['FE FE 94 E0 19 00 FD', 'FE FE B6 E0 19 00 FD', 'FE FE 00 E0 19 00 FD']);
    await page.click('[data-mode="3"]');
    await expect.poll(() => page.evaluate(() => window.__fake.radio.mode)).toBe(0x03);
    await page.screenshot({ path: join(ARTIFACTS, 'webserial.png') });
  });

  it('a stalled port holds the queue and says so, until the write completes', async () => {
    await open({ readRadio: true });
    await page.getByRole('button', { name: 'Connetti radio' }).click();
    await expect.poll(pillText, { timeout: 5000 }).toBe('Connesso');
    await page.evaluate(() => (window.__fake.port.hangWrites = true));
    await expect.poll(pillText, { timeout: 5000 }).toBe('Porta ferma · controlla COM e radio');
    await expect.poll(() => page.locator('#log .m').allTextContents()).toContain('La porta non accetta dati (scrittura ferma). Invio sospeso.');
    await page.evaluate(() => window.__fake.port.release());
    await expect.poll(() => page.locator('#log .m').allTextContents()).toContain('La porta ha ripreso ad accettare dati');
    await expect.poll(pillText, { timeout: 5000 }).toBe('Connesso');
  });

  it('a pulled cable disconnects', async () => {
    await open({ readRadio: true });
    await page.getByRole('button', { name: 'Connetti radio' }).click();
    await expect.poll(pillText, { timeout: 5000 }).toBe('Connesso');
    await page.evaluate(() => window.__fake.serial.unplug());
    await expect.poll(pillText, { timeout: 8000 }).toBe('Cavo USB scollegato');
    expect(await page.locator('#toasts .toast').allTextContents()).toContain('Radio scollegata');
    expect(await page.isDisabled('#disconnect')).toBe(true);
    expect(errors).toEqual([]);
  });
});
