#!/usr/bin/env node
// Builds the page: bundles web/src/main.ts and web/src/styles.css with esbuild
// and inlines both into web/src/index.html, giving one self-contained file.
// The FT8/FT4/WSPR worker (web/src/ftx/worker.ts) is bundled on its own with
// the signal-processing WebAssembly module inside as base64, and its source
// becomes a string in the page's script (KVN_FTX_WORKER). The audio
// processor modules (web/src/audio/worklet-*.ts) are bundled the same way
// (KVN_TAP_WORKLET, KVN_NET_WORKLET).
//
//   node web/build.mjs [--out FILE] [--depfile FILE] [--wasm FILE] [--dev]
//
//   --out FILE      where to write the page (default build/web/index.html)
//   --depfile FILE  also write a make-style list of the inputs read, for
//                   build systems (e.g. CMake's DEPFILE)
//   --wasm FILE     the WebAssembly module (default
//                   build/dsp-wasm/wasm/kvn_dsp.wasm); required
//   --dev           no minification
//
// The template must contain exactly one </head>, the marker <!--KVN:STYLE-->
// in the head and <!--KVN:SCRIPT--> in the body. The executable inserts its
// own <script> just before the first </head>, so the page's script, placed in
// the body, runs after it.

import { mkdir, readFile, rename, writeFile } from 'node:fs/promises';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import * as esbuild from 'esbuild';

const WEB = dirname(fileURLToPath(import.meta.url));
const ROOT = dirname(WEB);
const SRC = join(WEB, 'src');

export const STYLE_MARK = '<!--KVN:STYLE-->';
export const SCRIPT_MARK = '<!--KVN:SCRIPT-->';
export const DEFAULT_OUT = join(ROOT, 'build', 'web', 'index.html');
export const DEFAULT_WASM = join(ROOT, 'build', 'dsp-wasm', 'wasm', 'kvn_dsp.wasm');

/**
 * @param {string} hay
 * @param {string} needle
 * @returns {number}
 */
function count(hay, needle) {
  let n = 0;
  for (let i = hay.indexOf(needle); i !== -1; i = hay.indexOf(needle, i + needle.length)) n++;
  return n;
}

/**
 * Makes bundled JavaScript safe inside an inline <script>: no "</" (which
 * could close the element) and no "<!--" (which changes how the HTML parser
 * reads script text). Both escapes keep the meaning of strings, templates,
 * regular expressions and comments, which is where such text occurs.
 * @param {string} js
 * @returns {string}
 */
export function escapeScript(js) {
  return js.replace(/<\//g, '<\\/').replace(/<!--/g, '\\x3C!--');
}

/**
 * Puts CSS and JavaScript into the template.
 * @param {string} template
 * @param {string} css
 * @param {string} js
 * @returns {string}
 */
export function inlinePage(template, css, js) {
  const lower = template.toLowerCase();
  const heads = count(lower, '</head>');
  if (heads !== 1) throw new Error(`the template must contain exactly one </head> (found ${heads})`);
  for (const mark of [STYLE_MARK, SCRIPT_MARK]) {
    const n = count(template, mark);
    if (n !== 1) throw new Error(`the template must contain ${mark} exactly once (found ${n})`);
  }
  const head = lower.indexOf('</head>');
  if (template.indexOf(STYLE_MARK) > head) throw new Error(`${STYLE_MARK} must be inside <head>`);
  if (template.indexOf(SCRIPT_MARK) < lower.indexOf('<body')) throw new Error(`${SCRIPT_MARK} must be inside <body>`);
  if (/<\//.test(css)) throw new Error('the CSS must not contain "</"');

  const style = `<style>${css.trim()}</style>`;
  const script = `<script type="module">${escapeScript(js.trim())}</script>`;
  // Function replacers: "$&" and friends in the code must stay as they are.
  return template.replace(STYLE_MARK, () => style).replace(SCRIPT_MARK, () => script);
}

/**
 * @param {esbuild.BuildResult} r
 * @returns {string[]}
 */
const metaInputs = (r) =>
  Object.keys(r.metafile?.inputs ?? {})
    .filter((p) => !p.startsWith('<'))
    .map((p) => resolve(ROOT, p));

/**
 * Bundles one classic script (a worker or an audio processor module) to be
 * carried in the page as text.
 * @param {string} file  path under web/src
 * @param {{ dev?: boolean }} opts
 * @param {import('esbuild').BuildOptions} extra
 */
function bundleScript(file, opts, extra) {
  return esbuild.build({
    entryPoints: [join(SRC, file)],
    bundle: true,
    write: false,
    minify: !opts.dev,
    metafile: true,
    logLevel: 'silent',
    legalComments: 'none',
    absWorkingDir: ROOT,
    format: 'iife',
    platform: 'browser',
    target: 'es2020',
    ...extra,
  });
}

/**
 * Bundles the decoding worker as one classic script with the WebAssembly
 * module inside.
 * @param {{ wasm?: string, dev?: boolean }} [opts]
 * @returns {Promise<{ text: string, inputs: string[] }>}
 */
export async function buildWorker(opts = {}) {
  const wasmPath = resolve(opts.wasm ?? DEFAULT_WASM);
  /** @type {Buffer} */
  let wasm;
  try {
    wasm = await readFile(wasmPath);
  } catch {
    throw new Error(
      `the WebAssembly module ${wasmPath} is missing: build it first ` +
        '(cmake --build --preset release --target kvn_dsp_wasm_module; needs clang-14, see scripts/setup-deps)',
    );
  }
  if (wasm.length < 8 || wasm.readUInt32BE(0) !== 0x0061736d) throw new Error(`${wasmPath} is not a WebAssembly module`);
  const r = await bundleScript(join('ftx', 'worker.ts'), opts, {
    define: { KVN_DSP_WASM: JSON.stringify(wasm.toString('base64')) },
  });
  return { text: r.outputFiles?.[0]?.text ?? '', inputs: [...metaInputs(r), wasmPath] };
}

/**
 * Bundles one audio processor module (it runs in the audio thread's scope).
 * @param {string} file  path under web/src
 * @param {{ dev?: boolean }} [opts]
 * @returns {Promise<{ text: string, inputs: string[] }>}
 */
export async function buildWorklet(file, opts = {}) {
  // The processor classes keep their names (Ic7Tap …) in the browser's tools.
  const r = await bundleScript(file, opts, { keepNames: true });
  return { text: r.outputFiles?.[0]?.text ?? '', inputs: metaInputs(r) };
}

/**
 * @param {{ dev?: boolean, wasm?: string }} [opts]
 * @returns {Promise<{ html: string, inputs: string[] }>}
 */
export async function buildPage(opts = {}) {
  const minify = !opts.dev;
  const [worker, tap, net] = await Promise.all([
    buildWorker(opts),
    buildWorklet(join('audio', 'worklet-tap.ts'), opts),
    buildWorklet(join('audio', 'worklet-net.ts'), opts),
  ]);
  /** @type {import('esbuild').BuildOptions} */
  const common = {
    bundle: true,
    write: false,
    minify,
    metafile: true,
    logLevel: 'silent',
    legalComments: 'none',
    absWorkingDir: ROOT,
    // Anything a stylesheet refers to is inlined too: the page loads nothing.
    loader: { '.png': 'dataurl', '.svg': 'dataurl', '.woff2': 'dataurl', '.woff': 'dataurl' },
  };
  const [js, css] = await Promise.all([
    esbuild.build({
      ...common,
      // The worker API is exported so that the page keeps it (and the module
      // it carries) before any tab uses it.
      stdin: {
        contents: "import './main.ts';\nexport { getWorker } from './ftx/index.ts';\n",
        resolveDir: SRC,
        sourcefile: 'page-entry.ts',
        loader: 'ts',
      },
      format: 'esm',
      platform: 'browser',
      target: 'es2020',
      define: {
        KVN_FTX_WORKER: JSON.stringify(worker.text),
        KVN_TAP_WORKLET: JSON.stringify(tap.text),
        KVN_NET_WORKLET: JSON.stringify(net.text),
      },
    }),
    esbuild.build({
      ...common,
      entryPoints: [join(SRC, 'styles.css')],
      target: ['chrome90', 'firefox90', 'safari14'],
    }),
  ]);
  const templatePath = join(SRC, 'index.html');
  const template = await readFile(templatePath, 'utf8');
  const text = (/** @type {esbuild.BuildResult} */ r) => r.outputFiles?.[0]?.text ?? '';
  const html = inlinePage(template, text(css), text(js));
  const inputs = [...metaInputs(js), ...metaInputs(css), ...worker.inputs, ...tap.inputs, ...net.inputs];
  inputs.push(templatePath, fileURLToPath(import.meta.url));
  return { html, inputs: [...new Set(inputs)].sort() };
}

/**
 * @param {string[]} argv
 * @returns {{ out: string, depfile: string | null, dev: boolean, wasm?: string }}
 */
export function parseArgs(argv) {
  /** @type {{ out: string, depfile: string | null, dev: boolean, wasm?: string }} */
  const args = { out: DEFAULT_OUT, depfile: null, dev: false };
  for (let i = 0; i < argv.length; i++) {
    const a = /** @type {string} */ (argv[i]);
    const [key, inline] = a.startsWith('--') && a.includes('=') ? [a.slice(0, a.indexOf('=')), a.slice(a.indexOf('=') + 1)] : [a, undefined];
    const value = () => {
      const v = inline ?? argv[++i];
      if (v === undefined || v === '') throw new Error(`${key} needs a value`);
      return resolve(v);
    };
    if (key === '--out') args.out = value();
    else if (key === '--depfile') args.depfile = value();
    else if (key === '--wasm') args.wasm = value();
    else if (key === '--dev' && inline === undefined) args.dev = true;
    else throw new Error(`unknown argument: ${a}`);
  }
  return args;
}

/**
 * Writes through a temporary file, so a reader never sees half a page.
 * @param {string} path
 * @param {string} text
 */
async function writeAtomic(path, text) {
  await mkdir(dirname(path), { recursive: true });
  const tmp = `${path}.${process.pid}.tmp`;
  await writeFile(tmp, text);
  await rename(tmp, path);
}

/** @param {string} p */
const depEscape = (p) => p.replace(/([ #$\\])/g, '\\$1');

async function cli() {
  const args = parseArgs(process.argv.slice(2));
  const { html, inputs } = await buildPage({ dev: args.dev, wasm: args.wasm });
  await writeAtomic(args.out, html);
  if (args.depfile) {
    const deps = inputs.map((p) => ` \\\n  ${depEscape(p)}`).join('');
    await writeAtomic(args.depfile, `${depEscape(args.out)}:${deps}\n`);
  }
  const bytes = Buffer.byteLength(html);
  console.log(`web: ${relative(process.cwd(), args.out) || args.out} (${bytes} bytes)`);
}

if (process.argv[1] && import.meta.url === pathToFileURL(resolve(process.argv[1])).href) {
  cli().catch((e) => {
    console.error(`web/build.mjs: ${e instanceof Error ? e.message : e}`);
    const errors = /** @type {{ errors?: unknown[] }} */ (e).errors;
    if (Array.isArray(errors)) for (const m of errors) console.error(m);
    process.exit(1);
  });
}
