// The 15h meters: real-scale curves, bar fractions and texts. Pure maths,
// shared by the bar meters and the analog meter.

import { fmtW } from './levels';

/** A curve point: reading 0..255, value on the real scale. */
export type CurvePoint = readonly [reading: number, value: number];

export interface MeterDef {
  sub: number;
  /** Name shown on the bar. */
  label: string;
  /** Points of the real-scale curve; null: the reading itself. */
  curve: readonly CurvePoint[] | null;
  /** Bar fraction 0..1 (before clamping) of a real-scale value. */
  bar: (value: number) => number;
  /** Text of a real-scale value for a radio of `maxW` watts. */
  text: (value: number, maxW: number) => string;
}

/** S-meter: S9 at reading 120, S9+60 dB at 241. */
export const S9 = 120;
export const S_FULL = 241;
/** The radio's SWR readings stop just short of 10: treat 9.9 and above as infinite. */
export const SWR_INF = 9.9;

export function sText(v: number): string {
  return v <= S9 ? `S${Math.round((9 * v) / S9)}` : `S9+${Math.round((60 * (v - S9)) / (S_FULL - S9))} dB`;
}

export const swrText = (swr: number): string => (swr >= SWR_INF ? '∞' : swr.toFixed(1));

export const METERS: readonly MeterDef[] = [
  { sub: 0x02, label: 'S', curve: null, bar: (v) => v / S_FULL, text: sText },
  {
    sub: 0x11,
    label: 'PO',
    curve: [[0, 0], [143, 50], [213, 100], [255, 120]],
    bar: (pct) => pct / 100,
    text: (pct, maxW) => fmtW((pct * maxW) / 100, maxW),
  },
  {
    sub: 0x12,
    label: 'SWR',
    curve: [[0, 1], [48, 1.5], [80, 2], [120, 3], [255, 10]],
    bar: (swr) => (swr - 1) / 2,
    text: swrText,
  },
  { sub: 0x13, label: 'ALC', curve: null, bar: (v) => v / 120, text: (v) => `${Math.round((100 * v) / 120)}%` },
  {
    sub: 0x14,
    label: 'COMP',
    curve: [[0, 0], [130, 15], [241, 30]],
    bar: (db) => db / 30,
    text: (db) => `${Math.round(db)} dB`,
  },
  {
    sub: 0x15,
    label: 'Vd',
    curve: [[0, 0], [13, 10], [241, 16]],
    bar: (volt) => volt / 16,
    text: (volt) => `${volt.toFixed(1)} V`,
  },
  {
    sub: 0x16,
    label: 'Id',
    curve: [[0, 0], [97, 10], [146, 15], [241, 25]],
    bar: (amp) => amp / 25,
    text: (amp) => `${amp.toFixed(1)} A`,
  },
];

export const meterDef = (sub: number): MeterDef | undefined => METERS.find((m) => m.sub === sub);

/** Piecewise linear through the points; beyond the last point, its value. */
export function curveValue(curve: readonly CurvePoint[] | null, v: number): number {
  if (!curve || curve.length === 0) return v;
  const first = curve[0] as CurvePoint;
  if (v <= first[0]) return first[1];
  for (let i = 1; i < curve.length; i++) {
    const [x1, y1] = curve[i] as CurvePoint;
    if (v <= x1) {
      const [x0, y0] = curve[i - 1] as CurvePoint;
      return y0 + ((y1 - y0) * (v - x0)) / (x1 - x0);
    }
  }
  return (curve[curve.length - 1] as CurvePoint)[1];
}

const clamp01 = (x: number): number => Math.min(1, Math.max(0, x));

export interface MeterReading {
  value: number;
  /** Bar length, 0..1. */
  bar: number;
  text: string;
}

/** A reading of meter `def` on a radio of `maxW` watts. */
export function readMeter(def: MeterDef, v: number, maxW: number): MeterReading {
  const value = curveValue(def.curve, v);
  return { value, bar: clamp01(def.bar(value)), text: def.text(value, maxW) };
}

/** Scale labels of the S-meter bar and their positions on the v/241 scale. */
export const S_LABELS: ReadonlyArray<{ text: string; pos: number }> = [
  ...[1, 3, 5, 7, 9].map((n) => ({ text: String(n), pos: (S9 * n) / 9 / S_FULL })),
  ...[20, 40, 60].map((db) => ({ text: `+${db}`, pos: (S9 + ((S_FULL - S9) * db) / 60) / S_FULL })),
];
