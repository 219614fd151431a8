// Markers of the active decoder on the audio spectrum, as fractions of the
// displayed band.

import type { Marker } from './paint';
import { FC_KEYS, type DecKey, type Decoder } from './dec-table';

const RED = '#cf2e2e';
const GREY = '#8a96a6';

/** The centre of a tab's decoder from the settings (absent key: its default). */
export function savedFc(key: DecKey, set: Record<string, unknown>): number {
  const k = FC_KEYS[key];
  if (!k) return 0;
  const v = set[k.key];
  return typeof v === 'number' && Number.isFinite(v) ? v : k.def;
}

export interface MarkerInput {
  key: DecKey;
  decoder: Decoder | null;
  cwTone: number;
  wfMax: number;
  set: Record<string, unknown>;
}

export function decMarkers({ key, decoder, cwTone, wfMax, set }: MarkerInput): Marker[] {
  const m = (hz: number, color: string, label?: string): Marker => (label ? { pos: hz / wfMax, color, label } : { pos: hz / wfMax, color });
  const fc = savedFc(key, set);
  switch (key) {
    case 'cw':
      return [m(cwTone, RED, `CW ${cwTone}`)];
    case 'rtty': {
      const c = decoder?.fc ?? fc;
      const shift = decoder?.shift ?? decoder?.params?.shift ?? 170;
      return [m(c - shift / 2, RED), m(c + shift / 2, RED, 'RTTY')];
    }
    case 'psk': {
      const c = decoder?.fcNow ?? decoder?.fc ?? fc;
      return [m(c, RED, `PSK ${Math.round(c)}`)];
    }
    case 'olivia':
      return [m(fc, RED, 'Olivia')];
    case 'navtex': {
      const c = decoder?.fc ?? fc;
      return [m(c - 85, RED), m(c + 85, RED, 'NAVTEX')];
    }
    case 'hell':
      return [m(fc, RED, 'Hell')];
    case 'aprs':
      return [m(fc - 100, RED), m(fc + 100, RED, 'APRS')];
    case 'wspr':
      return [m(1400, GREY), m(1600, GREY, 'WSPR')];
    case 'sstv':
    case 'wefax':
      return [m(1500, GREY, 'nero'), m(2300, GREY, 'bianco')];
    default:
      return [];
  }
}
