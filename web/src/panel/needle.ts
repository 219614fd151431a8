// The analog meter's scales and needle: where a reading sits on the dial,
// what the needle points at, and the damped mass-spring motion that takes it
// there. Pure maths; the drawing lives in analog-meter.ts.

import { fmtW } from './levels';
import { S9, S_FULL, SWR_INF, sText } from './meter-scale';

/** Half the sweep of the needle about the vertical, degrees. */
export const HALF_SWEEP_DEG = 48;
/** Natural frequency (rad/s) and damping ratio: a slight overshoot, like a moving-coil meter. */
export const OMEGA = 17;
export const ZETA = 0.62;
export const SUBSTEPS = 4;
/** Mechanical stops, as scale fractions. */
export const POS_MIN = -0.02;
export const POS_MAX = 1.04;
/** Below this distance and speed the needle is at rest. */
export const REST_EPS = 0.0005;

export type TxScale = 'po' | 'swr' | 'vd';
export type ScaleName = 'S' | 'PO' | 'SWR' | 'VD';

const clamp = (x: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, x));
const comma = (s: string): string => s.replace('.', ',');

/** Scale fractions, 0 at the left end. */
export const fracS = (v: number): number =>
  v <= S9 ? (0.6 * Math.max(0, v)) / S9 : Math.min(1, 0.6 + (0.4 * (v - S9)) / (S_FULL - S9));
export const fracSwr = (swr: number): number => clamp(1 - 1 / swr, 0, 1);
export const fracVd = (volt: number): number => clamp((volt - 10) / 6, 0, 1);
export const fracPo = (pct: number): number => clamp(pct / 100, 0, 1.08);

/** The needle's angle from the vertical, degrees, for a scale fraction. */
export const angleDeg = (f: number): number => -HALF_SWEEP_DEG + 2 * HALF_SWEEP_DEG * f;

/** What the meter knows: the last readings and the link state. */
export interface MeterInputs {
  connected: boolean;
  tx: boolean;
  sel: TxScale;
  /** S reading, raw 0..255. */
  s: number;
  /** Power, percent of full scale. */
  po: number;
  swr: number;
  /** Supply, volts. */
  vd: number;
  maxW: number;
}

export interface NeedleTarget {
  target: number;
  readout: string;
  scale: ScaleName;
}

/** SWR is meaningless with next to no power: shown only above this percentage. */
export const SWR_MIN_PO = 2;

export function needleTarget(m: MeterInputs): NeedleTarget {
  if (!m.connected) return { target: 0, readout: '—', scale: m.tx ? txName(m.sel) : 'S' };
  if (!m.tx) return { target: fracS(m.s), readout: sText(m.s), scale: 'S' };
  switch (m.sel) {
    case 'swr':
      if (m.po <= SWR_MIN_PO) return { target: 0, readout: '—', scale: 'SWR' };
      return { target: fracSwr(m.swr), readout: `${m.swr >= SWR_INF ? '∞' : comma(m.swr.toFixed(1))} : 1`, scale: 'SWR' };
    case 'vd':
      return { target: fracVd(m.vd), readout: `${comma(m.vd.toFixed(1))} V`, scale: 'VD' };
    default:
      return { target: fracPo(m.po), readout: fmtW((m.po * m.maxW) / 100, m.maxW), scale: 'PO' };
  }
}

const txName = (sel: TxScale): ScaleName => (sel === 'swr' ? 'SWR' : sel === 'vd' ? 'VD' : 'PO');

export interface NeedleState {
  pos: number;
  vel: number;
}

/** Advances the needle by one animation frame of `dtSec` seconds; returns true while it still moves. */
export function stepNeedle(n: NeedleState, target: number, dtSec: number): boolean {
  const dt = clamp(dtSec, 0.001, 0.05);
  const h = dt / SUBSTEPS;
  for (let i = 0; i < SUBSTEPS; i++) {
    n.vel += (OMEGA * OMEGA * (target - n.pos) - 2 * ZETA * OMEGA * n.vel) * h;
    n.pos += n.vel * h;
    if (n.pos < POS_MIN || n.pos > POS_MAX) {
      n.pos = clamp(n.pos, POS_MIN, POS_MAX);
      n.vel = 0;
    }
  }
  return Math.abs(target - n.pos) > REST_EPS || Math.abs(n.vel) > REST_EPS;
}
