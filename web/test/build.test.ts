import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { SCRIPT_MARK, STYLE_MARK, escapeScript, inlinePage, parseArgs } from '../build.mjs';

const run = promisify(execFile);
const ROOT = resolve(import.meta.dirname, '../..');

/** What the executable does when it serves the page. */
const NATIVE_SCRIPT = '<script>window.IC7_NATIVE={token:"0123456789abcdef0123456789abcdef",version:"1.8.3",port:7300};</script>';
function insertNative(html: string): string {
  const at = html.indexOf('</head>');
  return html.slice(0, at) + NATIVE_SCRIPT + html.slice(at);
}

describe('page build', () => {
  let dir: string;
  let html: string;
  let deps: string;

  beforeAll(async () => {
    dir = await mkdtemp(join(tmpdir(), 'kvn-web-'));
    const out = join(dir, 'sub', 'index.html');
    await run(process.execPath, ['web/build.mjs', '--out', out, `--depfile=${join(dir, 'page.d')}`], { cwd: ROOT });
    html = await readFile(out, 'utf8');
    deps = await readFile(join(dir, 'page.d'), 'utf8');
  }, 60_000);

  afterAll(async () => {
    await rm(dir, { recursive: true, force: true });
  });

  it('is one file with exactly one </head> and nothing left of the markers', () => {
    expect(html.match(/<\/head>/gi)).toHaveLength(1);
    expect(html).not.toContain(STYLE_MARK);
    expect(html).not.toContain(SCRIPT_MARK);
    expect(html).toMatch(/^<!doctype html>/i);
  });

  it('loads nothing from outside', () => {
    // A link (<a href>) loads nothing until followed; the bundled map library carries one.
    for (const [, link, url] of html.matchAll(/(<a)?\s(?:src|href|srcset|action|poster)\s*=\s*['"]?([^'"\s>]*)/gi)) if (!link) expect(url).toMatch(/^data:/);
    expect(html).not.toMatch(/@import/i);
    // \b: a CSS url(), not a method such as getTileUrl(); "#…" points into the page itself.
    for (const [, url] of html.matchAll(/\burl\(\s*['"]?([^'")]*)/gi)) expect(url).toMatch(/^(data:|#)/);
    expect(html.match(/<script\b[^>]*>/gi)).toEqual(['<script type="module">']);
    expect(html.match(/<style\b[^>]*>/gi)).toEqual(['<style>']);
  });

  it('places the style in the head and the script in the body, whole', () => {
    const head = html.indexOf('</head>');
    const body = html.search(/<body[\s>]/i);
    const script = html.indexOf('<script type="module">');
    expect(html.indexOf('<style>')).toBeLessThan(head);
    expect(script).toBeGreaterThan(body);
    // The script element ends at the only "</script>" there is, just before </body>.
    expect(html.match(/<\/script/gi)).toHaveLength(1);
    expect(html.slice(html.indexOf('</script>'))).toMatch(/^<\/script>\s*<\/body>\s*<\/html>\s*$/i);
  });

  it('lets the page code see IC7_NATIVE inserted before the first </head>', () => {
    const served = insertNative(html);
    const native = served.indexOf(NATIVE_SCRIPT);
    expect(native).toBeGreaterThan(-1);
    expect(native).toBeLessThan(served.indexOf('</head>'));
    expect(native).toBeLessThan(served.indexOf('<script type="module">'));
    expect(served.slice(served.indexOf('<script type="module">'))).toContain('IC7_NATIVE');
  });

  it('lists its inputs for the build system', () => {
    for (const f of ['web/src/main.ts', 'web/src/styles.css', 'web/src/index.html', 'web/src/core/api.ts', 'web/build.mjs']) {
      expect(deps).toContain(join(ROOT, f));
    }
  });

  it('fails on a bad argument without writing anything', async () => {
    await expect(run(process.execPath, ['web/build.mjs', '--bogus'], { cwd: ROOT })).rejects.toMatchObject({
      code: 1,
      stderr: expect.stringContaining('unknown argument'),
    });
  });
});

describe('inlinePage', () => {
  const good = `<html><head><title>x</title>${STYLE_MARK}</head><body><p>x</p>${SCRIPT_MARK}</body></html>`;

  it('keeps the code as it is, except that it cannot end the script element', () => {
    const js = 'const a="</script><script>alert(1)</script>";const b=`$& $1 $\'`;const c=/<!--/u.test("<!--");const d=/<\\/p>/.test("</p>");';
    const page = inlinePage(good, 'p{color:red}', js);
    expect(page.match(/<\/script/gi)).toHaveLength(1);
    expect(page).not.toContain('<!--');
    expect(page).toContain('const b=`$& $1 $\'`');
    const open = '<script type="module">';
    const inline = page.slice(page.indexOf(open) + open.length, page.indexOf('</script>'));
    // The escapes do not change what the strings and regular expressions mean.
    expect(new Function(`${inline};return [a,b,c,d];`)()).toEqual(['</script><script>alert(1)</script>', "$& $1 $'", true, true]);
    expect(escapeScript('x</y<!--z')).toBe('x<\\/y\\x3C!--z');
  });

  it.each([
    { name: 'no </head>', tpl: good.replace('</head>', '') },
    { name: 'two </head>', tpl: good.replace('<body>', '</head><body>') },
    { name: 'upper-case second </HEAD>', tpl: good.replace('<body>', '</HEAD><body>') },
    { name: 'no style marker', tpl: good.replace(STYLE_MARK, '') },
    { name: 'script marker twice', tpl: good.replace('<p>', `${SCRIPT_MARK}<p>`) },
    { name: 'script marker in the head', tpl: good.replace(SCRIPT_MARK, '').replace('<title>', `${SCRIPT_MARK}<title>`) },
    { name: 'style marker in the body', tpl: good.replace(STYLE_MARK, '').replace('<p>', `${STYLE_MARK}<p>`) },
  ])('rejects a template with $name', ({ tpl }) => {
    expect(() => inlinePage(tpl, '', '')).toThrow();
  });

  it('rejects CSS that could end the style element', () => {
    expect(() => inlinePage(good, 'a::after{content:"</style>"}', '')).toThrow(/CSS/);
  });
});

describe('build arguments', () => {
  it.each([
    { argv: [], out: join(ROOT, 'build/web/index.html'), depfile: null, dev: false },
    { argv: ['--out', 'x/p.html'], out: resolve('x/p.html'), depfile: null, dev: false },
    { argv: ['--out=x/p.html', '--depfile', 'p.d', '--dev'], out: resolve('x/p.html'), depfile: resolve('p.d'), dev: true },
  ])('$argv', ({ argv, ...want }) => {
    expect(parseArgs(argv)).toEqual(want);
  });

  it.each([[['--out']], [['--out=']], [['--dev=1']], [['page.html']]])('rejects %j', (argv) => {
    expect(() => parseArgs(argv)).toThrow();
  });
});
