// Starting the real pieces for browser tests: the radio simulator, the
// executable, headless Chromium. Loopback only.

import { type ChildProcess, spawn, spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { type Browser, type Page, type Request, chromium } from 'playwright-core';

export const ROOT = resolve(import.meta.dirname, '../..');
export const BIN = resolve(ROOT, process.env.KVN_BIN ?? 'build/korvane');
export const RIGSIM = resolve(ROOT, process.env.KVN_RIGSIM ?? 'build/tools/rigsim/rigsim');
export const ARTIFACTS = join(ROOT, 'e2e', 'artifacts');
export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  '--disable-quic',
];

export const have = (path: string): boolean => existsSync(path);

/**
 * Longest wait for the display to agree with the radio after a change: a
 * poll answer sent just before the change can show the old value until the
 * page reads that value again, once per polling rotation (38 reads, one per
 * 240 ms), plus room for a slow adapter (Hamlib, Yaesu CAT).
 */
export const ROTATION_MS = 15_000;

/** The frequency display as digits, e.g. "14.074.000". */
export const shownFreq = (page: Page): Promise<string> =>
  page.evaluate(() => {
    const d = [...document.querySelectorAll<HTMLElement>('#freq .dg')].filter((e) => !e.hidden && !e.classList.contains('dim')).map((e) => e.textContent).join('');
    return `${d.slice(0, -6)}.${d.slice(-6, -3)}.${d.slice(-3)}`;
  });

export function launchChromium(extraArgs: readonly string[] = []): Promise<Browser> {
  return chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: [...CHROMIUM_ARGS, ...extraArgs] });
}

/** Chromium flags for a capture device that plays `wav` (looped) without asking. */
export const fakeCapture = (wav: string): string[] => [
  '--use-fake-ui-for-media-stream',
  '--use-fake-device-for-media-stream',
  `--use-file-for-fake-audio-capture=${wav}`,
  '--autoplay-policy=no-user-gesture-required',
];

/** Resolves once `re` matches the text collected so far, or rejects after `ms` or when the process ends. */
export function waitForOutput(child: ChildProcess, text: () => string, re: RegExp, ms: number, what: string): Promise<RegExpExecArray> {
  return new Promise((res, rej) => {
    const done = (err: Error | null, m?: RegExpExecArray) => {
      clearTimeout(timer);
      child.stdout?.off('data', check);
      child.stderr?.off('data', check);
      child.off('exit', exited);
      if (err) rej(err);
      else res(m as RegExpExecArray);
    };
    const check = () => {
      const m = re.exec(text());
      if (m) done(null, m);
    };
    const exited = (code: number | null, sig: string | null) => done(new Error(`${what} ended (code ${code}, signal ${sig}):\n${text()}`));
    const timer = setTimeout(() => done(new Error(`${what}: no ${re} within ${ms} ms:\n${text()}`)), ms);
    child.stdout?.on('data', check);
    child.stderr?.on('data', check);
    child.on('exit', exited);
    check();
  });
}

export function stop(child: ChildProcess | undefined, ms = 5000): Promise<void> {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((res) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      res();
    }, ms);
    child.once('exit', () => {
      clearTimeout(timer);
      res();
    });
    child.kill('SIGTERM');
  });
}

const FRAME_LINE = /^rigsim: [\d.]+ (<-|->) ([0-9A-F ]+)$/;
const LOG_LINE = /^rigsim: [\d.]+ (<-|->) (.*)$/;
const HEX_BYTES = /^[0-9A-F]{2}( [0-9A-F]{2})*$/;

/** Whether this simulator can be the radio `model` (its --help lists the models). */
export function rigsimKnows(model: string): boolean {
  if (!existsSync(RIGSIM)) return false;
  const help = spawnSync(RIGSIM, ['--help'], { encoding: 'utf8', timeout: 5000 });
  return new RegExp(`--model \\S*\\b${model}\\b`).test(`${help.stdout}${help.stderr}`);
}

/** The simulator, with its log of every frame it heard and said. */
export class Rigsim {
  child: ChildProcess;
  out = '';
  readonly link: string;
  private heardLines = 0;
  private catLines = 0;

  constructor(link: string, args: string[] = []) {
    this.link = link;
    this.child = spawn(RIGSIM, ['--link', link, '--verbose', '--control', '--seed', '7', ...args], {
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    this.child.stdout?.on('data', (d: Buffer) => (this.out += d.toString()));
    this.child.stderr?.on('data', (d: Buffer) => (this.out += d.toString()));
  }

  /** Whether the transmitter is on, from the simulator's last "tx on/off" line. */
  transmitting(): boolean {
    const all = [...this.out.matchAll(/^rigsim: tx (on|off)$/gm)];
    return all.at(-1)?.[1] === 'on';
  }

  /** How many times the transmitter went on so far. */
  keyings(): number {
    return [...this.out.matchAll(/^rigsim: tx on$/gm)].length;
  }

  /** The network radio's control address ("127.0.0.1:PORT"), once announced. */
  async lanAddress(): Promise<string> {
    const m = await waitForOutput(this.child, () => this.out, /^rigsim: lan (\S+)$/m, 10_000, 'rigsim');
    return m[1] as string;
  }

  /** Waits for the ready line; returns the KVN_EXTRA_PORTS entry it printed. */
  async ready(): Promise<string> {
    const m = await waitForOutput(this.child, () => this.out, /^rigsim: (\S+=.+)$/m, 10_000, 'rigsim');
    return m[1] as string;
  }

  /** An operator command on the front panel (f HZ, dial HZ, m MODE [FIL]). */
  operate(line: string): void {
    this.child.stdin?.write(`${line}\n`);
  }

  /** Frames in one direction, as "FE FE 94 E0 03 FD" texts. */
  frames(dir: '<-' | '->'): string[] {
    const out: string[] = [];
    for (const line of this.out.split('\n')) {
      const m = FRAME_LINE.exec(line.trim());
      if (!m || m[1] !== dir) continue;
      for (const f of (m[2] as string).trim().split(/(?<=FD)\s+/)) if (f.endsWith('FD')) out.push(f.replace(/^(FE )+/, 'FE FE '));
    }
    return out;
  }

  /** Marks the log: heardSince() only looks at what comes after. */
  mark(): void {
    this.heardLines = this.frames('<-').length;
  }

  heardSince(): string[] {
    return this.frames('<-').slice(this.heardLines);
  }

  /**
   * CAT commands the simulator heard as a Yaesu radio ("FA014074000;"), in
   * order, whether its log shows the bytes in hex or as text.
   */
  catHeard(): string[] {
    let text = '';
    for (const line of this.out.split('\n')) {
      const m = LOG_LINE.exec(line.trim());
      if (!m || m[1] !== '<-') continue;
      const payload = (m[2] as string).trim();
      text += HEX_BYTES.test(payload) ? String.fromCharCode(...payload.split(' ').map((h) => parseInt(h, 16))) : payload.replace(/^"(.*)"$/, '$1');
    }
    return text.match(/[^;]*;/g)?.map((c) => c.trim()) ?? [];
  }

  /** Marks the CAT log: catSince() only looks at what comes after. */
  catMark(): void {
    this.catLines = this.catHeard().length;
  }

  catSince(): string[] {
    return this.catHeard().slice(this.catLines);
  }
}

/** The executable, serving the page with the simulator's port listed. */
export class Korvane {
  child: ChildProcess;
  out = '';

  constructor(dataDir: string, extraPorts: string) {
    this.child = spawn(BIN, [], {
      cwd: dataDir,
      env: { ...process.env, KVN_BROWSER: 'none', LOCALAPPDATA: dataDir, XDG_DATA_HOME: dataDir, KVN_EXTRA_PORTS: extraPorts },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    this.child.stdout?.on('data', (d: Buffer) => (this.out += d.toString()));
    this.child.stderr?.on('data', (d: Buffer) => (this.out += d.toString()));
  }

  async address(): Promise<string> {
    const m = await waitForOutput(this.child, () => this.out, /in ascolto su (http:\/\/127\.0\.0\.1:\d+\/)/, 10_000, 'korvane');
    return m[1] as string;
  }
}

/** Drags the tuning knob clockwise by `degrees`, in 5° steps, as an operator's mouse would. */
export async function turnKnob(page: Page, degrees = 95): Promise<void> {
  const box = await page.locator('#knob').boundingBox();
  if (!box) throw new Error('no knob');
  const cx = box.x + box.width / 2;
  const cy = box.y + box.height / 2;
  const r = box.width * 0.4;
  await page.mouse.move(cx + r, cy);
  await page.mouse.down();
  for (let deg = 5; deg <= degrees; deg += 5) {
    const a = (deg * Math.PI) / 180;
    await page.mouse.move(cx + r * Math.cos(a), cy + r * Math.sin(a));
  }
  await page.mouse.up();
}

/**
 * A whole station for one test file: a data folder, the simulator, the
 * executable and the page open in Chromium, with its errors collected.
 * start() brings them up in that order; close() ends whatever started.
 */
export class Station {
  dir = '';
  sim: Rigsim | undefined;
  app: Korvane | undefined;
  browser: Browser | undefined;
  page: Page | undefined;
  readonly pageErrors: string[] = [];
  private readonly watchers: ((r: Request) => void)[] = [];

  /**
   * `name` goes into the data folder's name; `rigArgs` go to the simulator;
   * `browserArgs` to Chromium; `settings` are the page's saved settings at
   * its first load.
   */
  constructor(
    private readonly name: string,
    private readonly rigArgs: string[] = [],
    private readonly opts: { browserArgs?: string[]; settings?: (sim: Rigsim) => Promise<Record<string, unknown>> } = {},
  ) {}

  /**
   * Collects what `read` takes from each request the page sends to `path`,
   * from the page's first load on (when called before start()).
   */
  requestsTo<T>(path: string, read: (r: Request) => T): T[] {
    const out: T[] = [];
    this.watchers.push((r) => {
      if (new URL(r.url()).pathname === path) out.push(read(r));
    });
    return out;
  }

  async start(): Promise<{ sim: Rigsim; app: Korvane; page: Page }> {
    this.dir = await mkdtemp(join(tmpdir(), `kvn-e2e-${this.name}-`));
    const sim = (this.sim = new Rigsim(join(this.dir, 'rig'), this.rigArgs));
    const app = (this.app = new Korvane(this.dir, await sim.ready()));
    const url = await app.address();
    this.browser = await launchChromium(this.opts.browserArgs);
    const context = await this.browser.newContext({ viewport: { width: 1280, height: 900 } });
    const page = (this.page = await context.newPage());
    if (this.opts.settings) {
      const saved = JSON.stringify(await this.opts.settings(sim));
      await page.addInitScript((text) => {
        if (localStorage.getItem('ic7_settings') === null) localStorage.setItem('ic7_settings', text);
      }, saved);
    }
    page.on('pageerror', (e) => this.pageErrors.push(String(e)));
    page.on('request', (r: Request) => {
      for (const w of this.watchers) w(r);
    });
    await page.goto(url, { waitUntil: 'load' });
    await page.waitForSelector('body[data-events~="hello"]', { state: 'attached', timeout: 10_000 });
    await mkdir(ARTIFACTS, { recursive: true });
    return { sim, app, page };
  }

  async close(): Promise<void> {
    await this.browser?.close().catch(() => undefined);
    await stop(this.app?.child);
    await stop(this.sim?.child);
    if (this.dir) await rm(this.dir, { recursive: true, force: true });
  }
}
