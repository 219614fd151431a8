// The signal-processing WebAssembly module (dsp/wasm/exports.cpp) seen from
// JavaScript: FT8/FT4/WSPR decoding of one period at a time. The module keeps
// the call-sign hash table for as long as the instance lives.

import { PERIOD_SAMPLES, type FtxResult, type WsprResult } from './protocol';

interface Exports {
  memory: WebAssembly.Memory;
  _initialize(): void;
  kvn_samples(n: number): number;
  kvn_decode(kind: number, n: number, now: number): number;
  kvn_result(): number;
  kvn_result_length(): number;
}

export interface Dsp {
  /** `now` (s) stamps the calls this period adds to the hash table. */
  ftx(x: ArrayLike<number>, proto: 'FT8' | 'FT4', now?: number): FtxResult[];
  wspr(x: ArrayLike<number>): WsprResult[];
}

// The module imports three WASI calls that stdio pulls in; decoding never
// makes them, so they only have to exist.
const WASI = { fd_close: () => 0, fd_seek: () => 0, fd_write: () => 0 };

/** Base64 to bytes without depending on atob (not every host has it). */
export function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const clean = text.replace(/[^A-Za-z0-9+/]/g, '');
  const value = new Uint8Array(128);
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  for (let i = 0; i < 64; i++) value[alphabet.charCodeAt(i)] = i;
  const out = new Uint8Array(Math.floor((clean.length * 3) / 4));
  let bits = 0;
  let acc = 0;
  let n = 0;
  for (let i = 0; i < clean.length; i++) {
    acc = (acc << 6) | (value[clean.charCodeAt(i)] ?? 0);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[n++] = (acc >> bits) & 0xff;
    }
  }
  return out.subarray(0, n);
}

export async function loadDsp(bytes: BufferSource): Promise<Dsp> {
  const { instance } = await WebAssembly.instantiate(bytes, { wasi_snapshot_preview1: WASI });
  const k = instance.exports as unknown as Exports;
  k._initialize();
  const utf8 = new TextDecoder();

  const run = (kind: number, x: ArrayLike<number>, limit: number, now: number): unknown[] => {
    const n = Math.min(x.length, limit);
    const at = k.kvn_samples(n);
    // kvn_samples may grow the memory, which detaches older views.
    const dst = new Float32Array(k.memory.buffer, at, n);
    for (let i = 0; i < n; i++) {
      const v = x[i] as number;
      dst[i] = Number.isFinite(v) ? v : 0;
    }
    k.kvn_decode(kind, n, Number.isFinite(now) ? now : 0);
    const json = utf8.decode(new Uint8Array(k.memory.buffer, k.kvn_result(), k.kvn_result_length()));
    return JSON.parse(json) as unknown[];
  };

  return {
    ftx: (x, proto, now = 0) =>
      run(proto === 'FT4' ? 1 : 0, x, proto === 'FT4' ? PERIOD_SAMPLES.FT4 : PERIOD_SAMPLES.FT8, now) as FtxResult[],
    wspr: (x) => run(2, x, PERIOD_SAMPLES.WSPR, 0) as WsprResult[],
  };
}
