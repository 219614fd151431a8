// Runs the WebAssembly module under Node on recordings and checks that it
// decodes exactly what the native korvane-decode does; prints the time ratio.
// usage: node smoke_test.mjs kvn_dsp.wasm korvane-decode MODE FILE.wav...
import { readFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';

const [wasmPath, cliPath, mode, ...files] = process.argv.slice(2);
const kind = { ft8: 0, ft4: 1, wspr: 2 }[mode];

// The module imports three WASI calls (from stdio); none is used on the decode path.
const wasi = { fd_close: () => 0, fd_seek: () => 0, fd_write: () => 0 };
const { instance } = await WebAssembly.instantiate(readFileSync(wasmPath), { wasi_snapshot_preview1: wasi });
const k = instance.exports;
k._initialize();

function samples16(path) {  // 16-bit mono PCM at 12 kHz, as in testdata
  const b = readFileSync(path);
  let pos = 12;
  while (pos + 8 <= b.length) {
    const id = b.toString('ascii', pos, pos + 4), size = b.readUInt32LE(pos + 4);
    if (id === 'data') {
      const n = Math.floor(Math.min(size, b.length - pos - 8) / 2), x = new Float32Array(n);
      for (let i = 0; i < n; i++) x[i] = b.readInt16LE(pos + 8 + 2 * i) / 32768;
      return x;
    }
    pos += 8 + size + (size & 1);
  }
  throw new Error(`${path}: no data chunk`);
}

// One native run over all files, sharing the hash table as the module does.
const t1 = performance.now();
const native = JSON.parse(execFileSync(cliPath, ['--mode', mode, '--json', '--keep-hashes', ...files]).toString());
const tNative = performance.now() - t1;

let failed = 0, tWasm = 0;
for (const file of files) {
  const x = samples16(file);
  const t0 = performance.now();
  const at = k.kvn_samples(x.length);  // may grow memory: take the buffer after
  new Float32Array(k.memory.buffer, at, x.length).set(x);
  const count = k.kvn_decode(kind, x.length, 0);
  const json = new TextDecoder().decode(new Uint8Array(k.memory.buffer, k.kvn_result(), k.kvn_result_length()));
  tWasm += performance.now() - t0;
  const ours = JSON.parse(json).map((r) => r.text).sort();
  const theirs = native.decodes.filter((r) => r.file === file).map((r) => r.text).sort();
  const same = count === ours.length && JSON.stringify(ours) === JSON.stringify(theirs);
  if (!same) failed++;
  console.log(`${same ? 'same' : 'DIFFERENT'} ${file}: wasm ${ours.length}, native ${theirs.length}`);
  if (!same) console.log('  wasm:', ours, '\n  native:', theirs);
}
console.log(`time wasm/native (native includes process start): ${(tWasm / tNative).toFixed(2)}`);
console.log(`${files.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
