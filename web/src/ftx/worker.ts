// The FT8/FT4/WSPR decoding worker. Bundled on its own (web/build.mjs) with
// the WebAssembly module inlined as base64, and kept in the page as text.
//
// Entry points: FTX.decode(x, { proto: "FT8" | "FT4" }) and
// WSPR.decode(x, {}). Requests and replies: see SlotRequest and SlotReply.
// The call-sign hash table lives in the module instance, so it is shared by
// all periods and both FT protocols for as long as the worker runs.

import { loadDsp, fromBase64, type Dsp } from './dsp';
import type { FtxResult, SlotReply, SlotRequest, WsprResult } from './protocol';

interface WorkerScope {
  onmessage: ((e: MessageEvent<SlotRequest>) => void) | null;
  postMessage(message: SlotReply): void;
}
const scope = self as unknown as WorkerScope;

let dsp: Promise<Dsp> | null = null;
function module(): Promise<Dsp> {
  dsp ??= loadDsp(fromBase64(KVN_DSP_WASM));
  return dsp;
}

const FTX = {
  async decode(x: ArrayLike<number>, opts: { proto?: string; now?: number }): Promise<FtxResult[]> {
    return (await module()).ftx(x, opts.proto === 'FT4' ? 'FT4' : 'FT8', opts.now);
  },
};

const WSPR = {
  async decode(x: ArrayLike<number>, _opts: Record<string, never> = {}): Promise<WsprResult[]> {
    return (await module()).wspr(x);
  },
};

function isSamples(x: unknown): x is ArrayLike<number> {
  // Not instanceof: a typed array from another realm (a test host) counts too.
  return Array.isArray(x) || (ArrayBuffer.isView(x) && typeof (x as unknown as { length?: unknown }).length === 'number');
}

async function serve(req: SlotRequest): Promise<SlotReply> {
  const { id, kind, slot, dial, x } = req;
  if (!isSamples(x)) return { id, kind, error: 'x is not an array of samples' };
  try {
    const res = kind === 'wspr' ? await WSPR.decode(x, {}) : await FTX.decode(x, { proto: kind === 'ft4' ? 'FT4' : 'FT8', now: slot / 1000 });
    return { id, kind, slot, dial, res };
  } catch (e) {
    // A trap can leave the module's heap in any state, and a failed load
    // must be retried: start afresh next time (the hash table goes with it).
    dsp = null;
    return { id, kind, error: e instanceof Error ? e.message : String(e) };
  }
}

// One request at a time, in order, even if the page sends the next early.
let queue: Promise<unknown> = Promise.resolve();
scope.onmessage = (e) => {
  const req = (e.data ?? {}) as SlotRequest;
  queue = queue.then(() => serve(req)).then((reply) => scope.postMessage(reply));
};
