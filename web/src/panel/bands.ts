// Amateur bands (Italy, IARU Region 1) and the band stacking memory.

import { S } from '../core/state';
import { modelKey } from './radios';

export interface Band {
  id: string;
  name: string;
  /** Limits and default dial frequency, MHz. */
  lo: number;
  hi: number;
  def: number;
  /** CI-V mode code used when the band has no stacking entry, with DATA when `data`. */
  mode: number;
  data: boolean;
  /** Model keys the band is limited to. */
  only?: readonly string[];
}

const LSB = 0x00;
const USB = 0x01;
const FM = 0x05;

export const BANDS: readonly Band[] = [
  { id: '160', name: '160m', lo: 1.81, hi: 2.0, def: 1.843, mode: LSB, data: false },
  { id: '80', name: '80m', lo: 3.5, hi: 3.8, def: 3.7, mode: LSB, data: false },
  { id: '60', name: '60m', lo: 5.3515, hi: 5.3665, def: 5.357, mode: USB, data: false },
  { id: '40', name: '40m', lo: 7.0, hi: 7.2, def: 7.1, mode: LSB, data: false },
  { id: '30', name: '30m', lo: 10.1, hi: 10.15, def: 10.136, mode: USB, data: true },
  { id: '20', name: '20m', lo: 14.0, hi: 14.35, def: 14.2, mode: USB, data: false },
  { id: '17', name: '17m', lo: 18.068, hi: 18.168, def: 18.13, mode: USB, data: false },
  { id: '15', name: '15m', lo: 21.0, hi: 21.45, def: 21.25, mode: USB, data: false },
  { id: '12', name: '12m', lo: 24.89, hi: 24.99, def: 24.95, mode: USB, data: false },
  { id: '10', name: '10m', lo: 28.0, hi: 29.7, def: 28.5, mode: USB, data: false },
  { id: '6', name: '6m', lo: 50.0, hi: 52.0, def: 50.15, mode: USB, data: false },
  { id: '4', name: '4m', lo: 70.0, hi: 70.5, def: 70.2, mode: USB, data: false, only: ['ic7300', 'hamlib'] },
  { id: '2', name: '2m', lo: 144.0, hi: 146.0, def: 145.5, mode: FM, data: false, only: ['ft991', 'ft991a', 'ic705', 'hamlib'] },
  { id: '70', name: '70cm', lo: 430.0, hi: 440.0, def: 433.5, mode: FM, data: false, only: ['ft991', 'ft991a', 'ic705', 'hamlib'] },
];

export const mhzToHz = (mhz: number): number => Math.round(mhz * 1e6);

/** The first band whose limits contain `hz`, or undefined. */
export function bandOf(hz: number): Band | undefined {
  return BANDS.find((b) => hz >= mhzToHz(b.lo) && hz <= mhzToHz(b.hi));
}

/** The band is offered for the model in use (and below `maxHz`, for Hamlib). */
export function bandAvailable(b: Band, maxHz: number): boolean {
  const key = modelKey();
  if (b.only && !b.only.includes(key)) return false;
  return key !== 'hamlib' || mhzToHz(b.lo) <= maxHz;
}

// ---- band stacking ----

export const BANDSTACK_KEY = 'ic7_bandstack';
export const BANDSTACK_MS = 1500;

export interface StackEntry {
  /** Frequency, Hz. */
  f: number;
  /** CI-V mode code. */
  m: number;
  /** DATA on. */
  d: boolean;
}

/** Last use of each band, by band id. */
export const BS: Record<string, StackEntry> = {};

function store(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

const validEntry = (v: unknown): v is StackEntry => {
  const e = v as StackEntry;
  return !!e && typeof e === 'object' && Number.isFinite(e.f) && Number.isInteger(e.m) && typeof e.d === 'boolean';
};

/** Reads the band stacking memory from local storage. */
export function loadBandStack(): void {
  for (const k of Object.keys(BS)) delete BS[k];
  try {
    const saved: unknown = JSON.parse(store()?.getItem(BANDSTACK_KEY) ?? '{}');
    if (saved && typeof saved === 'object' && !Array.isArray(saved)) {
      for (const [id, e] of Object.entries(saved)) if (BANDS.some((b) => b.id === id) && validEntry(e)) BS[id] = e;
    }
  } catch {
    // unreadable: start empty
  }
}

let stackTimer: ReturnType<typeof setTimeout> | undefined;

/** Every frequency change restarts the timer; when it fires, the current band remembers where we are. */
export function scheduleBandStack(): void {
  clearTimeout(stackTimer);
  stackTimer = setTimeout(saveBandStackNow, BANDSTACK_MS);
}

export function saveBandStackNow(): void {
  stackTimer = undefined;
  const band = bandOf(S.freq);
  if (!band) return;
  BS[band.id] = { f: S.freq, m: S.mode, d: S.data };
  try {
    store()?.setItem(BANDSTACK_KEY, JSON.stringify(BS));
  } catch {
    // storage full or unavailable
  }
}

/** Where choosing `band` takes the radio: its stacking entry if still inside it, else its defaults. */
export function bandTarget(band: Band): StackEntry {
  const e = BS[band.id];
  if (e && e.f >= mhzToHz(band.lo) && e.f <= mhzToHz(band.hi)) return { ...e };
  return { f: mhzToHz(band.def), m: band.mode, d: band.data };
}
