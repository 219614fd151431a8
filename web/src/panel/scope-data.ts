// The radio's scope wave data (27 00): sections assembled into sweeps, and
// the numbers the scope pane shows. Pure logic; the drawing is in scope.ts.

import { bcdB, bcdToNum } from './codec';

/** The scope record: displayed range, the sweep being assembled, the next section awaited. */
export interface ScopeRecord {
  /** Range in Hz. */
  start: number;
  end: number;
  /** Amplitude bytes of the sweep being assembled. */
  data: number[];
  /** Next section number awaited; −1: waiting for a section 1. */
  expect: number;
  /** Range last written on the scale ("start-end"). */
  last: string;
}

export const newScopeRecord = (): ScopeRecord => ({ start: 0, end: 0, data: [], expect: -1, last: '' });

/** The radio's amplitude full scale. */
export const AMP_FULL = 160;
/** Offset of the amplitude bytes in a single-section sweep. */
const ONE_SECTION_DATA = 16;
const LATER_SECTION_DATA = 4;

/**
 * Takes one 27h payload (after the command byte) and returns the amplitude
 * bytes of a sweep when it completes, else null. A gap drops the sweep.
 */
export function feedScope(sc: ScopeRecord, p: readonly number[]): number[] | null {
  if (p.length < 4 || p[0] !== 0x00) return null;
  const section = bcdB(p[2] as number);
  const count = bcdB(p[3] as number);
  if (section === 1) {
    const a = bcdToNum(p.slice(5, 10));
    const b = bcdToNum(p.slice(10, 15));
    if (p[4] === 0x00) {
      sc.start = a - b;
      sc.end = a + b;
    } else {
      sc.start = a;
      sc.end = b;
    }
    sc.data = [];
    if (count <= 1 && p.length > ONE_SECTION_DATA) {
      sc.expect = -1;
      return p.slice(ONE_SECTION_DATA);
    }
    sc.expect = 2;
    return null;
  }
  if (section === sc.expect) {
    sc.data.push(...p.slice(LATER_SECTION_DATA));
    if (section === count) {
      sc.expect = -1;
      const sweep = sc.data;
      sc.data = [];
      return sweep;
    }
    sc.expect = section + 1;
    return null;
  }
  // Lost or out of order: never show a partial sweep.
  sc.data = [];
  sc.expect = -1;
  return null;
}

/** Amplitudes as 0..1 on the radio's full scale. */
export const sweepLevels = (sweep: readonly number[]): number[] =>
  sweep.map((a) => Math.min(1, Math.max(0, a / AMP_FULL)));

/** A frequency as MHz.kHz.Hz groups: 14074000 → "14.074.000". */
export function hzGroups(hz: number): string {
  const n = Math.max(0, Math.round(hz));
  const mhz = Math.floor(n / 1e6);
  const khz = Math.floor((n % 1e6) / 1e3);
  const rest = n % 1e3;
  return `${mhz}.${String(khz).padStart(3, '0')}.${String(rest).padStart(3, '0')}`;
}

export const rangeText = (start: number, end: number): string => `${hzGroups(start)} – ${hzGroups(end)}`;

/** Five labels at 1/6 .. 5/6 of the range, kHz; one decimal below a 20 kHz range. */
export function scaleLabels(start: number, end: number): string[] {
  const span = end - start;
  return [1, 2, 3, 4, 5].map((k) => ((start + (span * k) / 6) / 1000).toFixed(span < 20_000 ? 1 : 0));
}

/** Where the operating frequency sits, 0..1 of the width; null for an empty range. */
export const markerPos = (start: number, end: number, hz: number): number | null =>
  end > start ? (hz - start) / (end - start) : null;

const CW_MODES: readonly number[] = [0x03, 0x07];

/** The frequency under a click at `x` of `width`: 10 Hz steps in CW and CW-R, 100 Hz otherwise. */
export function clickFreq(start: number, end: number, x: number, width: number, mode: number): number {
  const raw = start + (x / width) * (end - start);
  const step = CW_MODES.includes(mode) ? 10 : 100;
  return Math.round(raw / step) * step;
}

/** Span choices, half-span in Hz (centre mode). */
export const SPANS_HZ: readonly number[] = [2500, 5000, 10_000, 25_000, 50_000, 100_000, 250_000, 500_000];
export const DEFAULT_SPAN_HZ = 25_000;
