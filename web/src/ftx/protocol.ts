// Messages between the page and the FT8/FT4/WSPR decoding worker, and the
// records the decoders return.

export type SlotKind = 'ft8' | 'ft4' | 'wspr';

/** Page to worker: one transmit period to decode. */
export interface SlotRequest {
  /** Sequence number, echoed in the reply. */
  id: number;
  /** "wspr" runs the WSPR decoder, "ft4" FT4, anything else FT8. */
  kind: string;
  /** Period start, ms since the Unix epoch (UTC). */
  slot: number;
  /** The radio's dial frequency in Hz when the period was cut. */
  dial: number;
  /** 12 kHz samples of the period (transferred, not copied). */
  x: Float32Array;
}

export interface FtxResult {
  /** The unpacked message. */
  text: string;
  /** Audio frequency of tone 0, Hz. */
  freq: number;
  /** Start of the signal, s from the period start. */
  t0: number;
  /** t0 − 0.5 s. */
  dt: number;
  /** dB in 2500 Hz, −30..+40. */
  snr: number;
  /** Found by ordered-statistics decoding. */
  osd: boolean;
  /** 0-based subtraction pass. */
  pass: number;
}

export interface WsprResult {
  text: string;
  call: string;
  /** 4 or 6 characters, or "". */
  grid: string;
  dbm: number;
  /** 1500 + fOff, Hz. */
  freq: number;
  /** Offset from 1500 Hz. */
  fOff: number;
  /** Start in s minus 1 s. */
  dt: number;
  /** Hz over the transmission. */
  drift: number;
  /** dB in 2500 Hz, at least −33. */
  snr: number;
}

export type SlotReply =
  | { id: number; kind: string; slot: number; dial: number; res: FtxResult[] | WsprResult[] }
  | { id: number; kind: string; error: string };

/** Samples each decoder looks at; the rest of a longer array is ignored. */
export const PERIOD_SAMPLES = { FT8: 180_000, FT4: 90_000, WSPR: 1_392_000 } as const;
