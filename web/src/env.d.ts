// Globals the page shares with the executable that serves it.

/** Inserted by the executable before the first </head> of the page. */
interface Ic7Native {
  token: string;
  version: string;
  port: number;
}

/** Debug record for tests and for a curious user in the developer tools. */
interface KvnDebug {
  /** Names of the server events received so far, oldest first (capped). */
  events: string[];
  /** The radio state record `S` (read it; tests may also set it). */
  state?: unknown;
}

interface Window {
  IC7_NATIVE?: Ic7Native;
  KVN_DEBUG?: KvnDebug;
}

/** Source text of the FT8/FT4/WSPR decoding worker (web/src/ftx/worker.ts), set by web/build.mjs. */
declare const KVN_FTX_WORKER: string;

/** The signal-processing WebAssembly module as base64, set by web/build.mjs in the worker bundle. */
declare const KVN_DSP_WASM: string;
