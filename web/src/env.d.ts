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
  /** The FT8 · FT4 and WSPR tabs. */
  ftx?: KvnFtxDebug;
  /** Receive audio: running, context rate, where the audio comes from, decoder gate, active decoder tab. */
  audio?: { readonly on: boolean; readonly rate: number; readonly source: 'capture' | 'net' | null; readonly gate: boolean; readonly decoder: string };
  /** Decoder stream blocks received by the active tab since it was selected. */
  dsp?: { key: string; blocks: number; samples: number; rate: number; first: number; last: number; busyMs: number };
  /** RF scope: sweeps drawn so far and the range last shown. */
  scope?: { sweeps: number; range: string };
  /** RF scope record (range, sweep in assembly, section awaited). */
  scopeRecord?: unknown;
  /** Analog meter: readings, needle position and target, readout. */
  meter?: { pos: number; target: number; readout: string; sel: string };
  /** TUNE: phase, seconds left. */
  tune?: { phase: string; left: number };
  /** Network transmit counters: POSTs to /api/lan/tx, samples posted, time of the last POST, silent blocks dropped. */
  txa?: { posts: number; samplesPosted: number; lastPostAt: number; dropped: number };
  /** Plays audio on the air the way the transmitting features do (DATA on, key, play, unkey, DATA back). */
  transmit?: (samples: Float32Array, rate: number) => Promise<void>;
}

interface Window {
  IC7_NATIVE?: Ic7Native;
  KVN_DEBUG?: KvnDebug;
}

/** Source text of the FT8/FT4/WSPR decoding worker (web/src/ftx/worker.ts), set by web/build.mjs. */
declare const KVN_FTX_WORKER: string;

/** The signal-processing WebAssembly module as base64, set by web/build.mjs in the worker bundle. */
declare const KVN_DSP_WASM: string;

/** Source text of the receive processors (web/src/audio/worklet-tap.ts), set by web/build.mjs. */
declare const KVN_TAP_WORKLET: string;

/** Source text of the network audio processors (web/src/audio/worklet-net.ts), set by web/build.mjs. */
declare const KVN_NET_WORKLET: string;

/** What the FT8 · FT4 and WSPR tabs show, for tests. */
interface KvnFtxDebug {
  /** Cells of each table's rows, top first (a separator row has one cell). */
  readonly rows: { ft8: string[][]; wspr: string[][] };
  /** The worker's last reply. */
  readonly lastReply: unknown;
  /** Reception reports queued, oldest first. */
  readonly reports: readonly unknown[];
  /** Map marker keys by kind ("aprs", "ft8", "wspr"). */
  readonly markers: Record<string, string[]>;
  /** Centre and zoom of the map, null until it is first shown. */
  readonly map: { lat: number; lon: number; zoom: number } | null;
  /** The slot recorder: protocol, next decoding (ms), a request in the worker, periods skipped, last request id, samples written, time of the newest. */
  readonly slot: { kind: string; next: number; busy: boolean; skipped: number; id: number; total: number; lastMs: number };
  /** Shows a reply as if the worker had sent it. */
  reply(r: unknown): void;
}
