// Transmit periods of FT8, FT4 and WSPR and where they fall in the recorded
// decoder audio. Periods start at whole multiples of their length since the
// Unix epoch (UTC), so WSPR periods start at even minutes.

import type { SlotKind } from './protocol';

export const SLOT_RATE = 12_000;

export interface SlotParams {
  /** Period length, ms. */
  period: number;
  /** Decoding starts this many ms into the period. */
  offset: number;
  /** Samples handed to the decoder, from the period start. */
  length: number;
}

export const slotParams: Readonly<Record<SlotKind, SlotParams>> = {
  ft8: { period: 15_000, offset: 14_700, length: 180_000 },
  ft4: { period: 7_500, offset: 7_300, length: 90_000 },
  wspr: { period: 120_000, offset: 115_500, length: 1_392_000 },
};

/** The first decoding time (period start + offset) later than `now`. */
export function nextDecodeAt(now: number, p: SlotParams): number {
  const start = Math.floor(now / p.period) * p.period;
  return start + p.offset > now ? start + p.offset : start + p.period + p.offset;
}

/**
 * Index in the stream of the sample heard at wall-clock time `t`, given that
 * `total` samples were written and the newest was heard at `lastMs`.
 */
export function sampleIndex(t: number, total: number, lastMs: number): number {
  return total + Math.round(((t - lastMs) * SLOT_RATE) / 1000);
}
