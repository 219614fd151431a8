// The real executable serving the page to headless Chromium.
//
// Needs build/korvane (or the executable named by KVN_BIN); without it the
// test is skipped. Screenshot: e2e/artifacts/shell.png.

import { type ChildProcess, spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { type Browser, type Page, chromium } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { CHROMIUM_ARGS } from './support/harness';

const ROOT = resolve(import.meta.dirname, '..');
const BIN = resolve(ROOT, process.env.KVN_BIN ?? 'build/korvane');
const ARTIFACTS = join(ROOT, 'e2e', 'artifacts');
const LISTEN_RE = /in ascolto su (http:\/\/127\.0\.0\.1:(\d+)\/)/;

const built = existsSync(BIN);
if (!built) console.warn(`e2e: ${BIN} not found, shell test skipped (build the executable first or set KVN_BIN)`);

/** Resolves with the address the executable prints on stderr, or rejects after `ms`. */
function waitForAddress(child: ChildProcess, output: () => string, ms: number): Promise<{ url: string; port: number }> {
  return new Promise((res, rej) => {
    const done = (err: Error | null, v?: { url: string; port: number }) => {
      clearTimeout(timer);
      child.stderr?.off('data', check);
      child.off('exit', exited);
      if (err) rej(err);
      else res(v as { url: string; port: number });
    };
    const check = () => {
      const m = LISTEN_RE.exec(output());
      if (m) done(null, { url: m[1] as string, port: Number(m[2]) });
    };
    const exited = (code: number | null, sig: string | null) =>
      done(new Error(`the executable ended (code ${code}, signal ${sig}) before listening:\n${output()}`));
    const timer = setTimeout(() => done(new Error(`no "in ascolto su" line within ${ms} ms:\n${output()}`)), ms);
    child.stderr?.on('data', check);
    child.on('exit', exited);
    check();
  });
}

/** Exit code of the child, or null if it is still running after `ms`. */
function waitForExit(child: ChildProcess, ms: number): Promise<number | null> {
  if (child.exitCode !== null) return Promise.resolve(child.exitCode);
  return new Promise((res) => {
    const timer = setTimeout(() => res(null), ms);
    child.once('exit', (code) => {
      clearTimeout(timer);
      res(code ?? -1);
    });
  });
}

describe.skipIf(!built)(`shell served by ${BIN}`, () => {
  let child: ChildProcess | undefined;
  let appData = '';
  let out = '';
  let browser: Browser | undefined;
  let page: Page;
  let address = { url: '', port: 0 };
  const pageErrors: string[] = [];
  const requested: string[] = [];

  beforeAll(async () => {
    appData = await mkdtemp(join(tmpdir(), 'kvn-e2e-'));
    child = spawn(BIN, [], {
      cwd: appData,
      env: { ...process.env, KVN_BROWSER: 'none', LOCALAPPDATA: appData },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    child.stdout?.on('data', (d: Buffer) => (out += d.toString()));
    child.stderr?.on('data', (d: Buffer) => (out += d.toString()));
    address = await waitForAddress(child, () => out, 10_000);

    browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS });
    page = await browser.newPage({ viewport: { width: 1100, height: 640 } });
    page.on('pageerror', (e) => pageErrors.push(String(e)));
    page.on('console', (m) => {
      if (m.type() === 'error') pageErrors.push(`${m.text()} (${m.location().url})`);
    });
    page.on('request', (r) => requested.push(r.url()));
  });

  afterAll(async () => {
    await browser?.close().catch(() => undefined);
    if (child && child.exitCode === null && child.signalCode === null) {
      child.kill('SIGKILL');
      await waitForExit(child, 5_000);
    }
    if (appData) await rm(appData, { recursive: true, force: true });
  });

  it('serves the page, which talks back to the executable', async () => {
    const ping = page.waitForResponse(
      (r) => new URL(r.url()).pathname === '/api/ping' && r.request().method() === 'POST',
      { timeout: 15_000 },
    );
    await page.goto(address.url, { waitUntil: 'load' });

    const native = await page.evaluate(() => window.IC7_NATIVE ?? null);
    expect(native).not.toBeNull();
    expect(native?.token).toMatch(/^[0-9a-fA-F]{32}$/);
    expect(native?.version).toBe('1.8.3');
    expect(native?.port).toBe(address.port);
    const token = native?.token ?? '';

    await page.waitForSelector('body[data-events~="hello"]', { state: 'attached', timeout: 10_000 });
    expect(await page.evaluate(() => window.KVN_DEBUG?.events ?? [])).toContain('hello');

    const pong = await ping;
    expect(pong.status()).toBe(200);
    expect(await pong.json()).toEqual({ ok: true });
    expect(await pong.request().headerValue('x-ic7-token')).toBe(token);
    expect(new URL(pong.url()).searchParams.get('t')).toBe(token);

    await expect.poll(() => page.textContent('#status')).toContain('Disconnesso');
    expect(await page.getAttribute('#status', 'class')).toBe('pill');
    await expect.poll(() => page.textContent('#utc')).toMatch(/^\d{2}:\d{2}:\d{2} UTC$/);

    // Nothing but the executable was asked for anything, and the page ran cleanly.
    for (const url of requested) expect(url.startsWith(address.url)).toBe(true);
    expect(pageErrors).toEqual([]);

    await mkdir(ARTIFACTS, { recursive: true });
    await page.screenshot({ path: join(ARTIFACTS, 'shell.png') });
  });

  it('quits on request, with the page still open', async () => {
    const token = (await page.evaluate(() => window.IC7_NATIVE?.token)) ?? '';
    expect(token).not.toBe('');
    const proc = child as ChildProcess;
    try {
      const r = await fetch(new URL('/api/quit', address.url), {
        method: 'POST',
        headers: { 'X-IC7-Token': token },
        signal: AbortSignal.timeout(5_000),
      });
      await r.text();
      expect(r.status).toBeLessThan(300);
    } catch (e) {
      // The executable may close the connection as it goes; the exit code decides.
      if (!(e instanceof TypeError)) throw e;
    }
    const code = await waitForExit(proc, 5_000);
    expect(code, `still running 5 s after /api/quit:\n${out}`).toBe(0);
  });
});
