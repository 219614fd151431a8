// What the FT8/FT4/WSPR tables show, shared by both: times, numbers and the
// parts every decoded period turns into (rows, reports, map markers).

import type { LatLon } from './locator';
import { distKm, fromLocator } from './locator';
import type { PskReport } from './psk-queue';

export interface TableRow {
  cells: string[];
  /** Row marks: "cq", "me". */
  classes: string[];
  /** Where a click on the row centres the map. */
  at: LatLon | null;
}

export interface MarkPlan {
  key: string;
  lat: number;
  lon: number;
  label: string;
  popup: string;
  cls: string;
}

/** Rows, reports and markers of one decoded period. */
export interface PeriodPlan {
  rows: TableRow[];
  reports: PskReport[];
  marks: MarkPlan[];
}

/** What the plans depend on besides the decodes. */
export interface PlanContext {
  /** Period start, ms since the epoch. */
  slot: number;
  /** Dial frequency, Hz. */
  dial: number;
  home: LatLon | null;
  /** 0 ≤ r < 1; moves markers apart. */
  rand: () => number;
}

const pad = (n: number): string => String(n).padStart(2, '0');

/** "HH:MM:SS" (or "HH:MM") in UTC. */
export function utcTime(ms: number, seconds = true): string {
  const d = new Date(ms);
  const hm = `${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}`;
  return seconds ? `${hm}:${pad(d.getUTCSeconds())}` : hm;
}

/** SNR with a "+" when positive. */
export const fmtSnr = (snr: number): string => (snr > 0 ? `+${snr}` : String(snr));

/** One decimal, without a "-0.0". */
export function fmtDt(dt: number): string {
  const s = dt.toFixed(1);
  return s === '-0.0' ? '0.0' : s;
}

/** Radio frequency in MHz with 6 decimals. */
export const fmtMHz = (hz: number): string => (hz / 1e6).toFixed(6);

/** Distance in whole km from home to a grid's centre; null without both. */
export function gridKm(grid: string, home: LatLon | null): number | null {
  const at = grid ? fromLocator(grid) : null;
  return at && home ? Math.round(distKm(home, at)) : null;
}

/** A grid centre moved by up to ±0.15° latitude and ±0.25° longitude, so stations of one square stay apart. */
export function jitter(at: LatLon, rand: () => number): LatLon {
  return { lat: at.lat + (rand() * 2 - 1) * 0.15, lon: at.lon + (rand() * 2 - 1) * 0.25 };
}
