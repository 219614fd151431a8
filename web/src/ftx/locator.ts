// Maidenhead locators, great-circle distances and the station's own position.
// Shared by the FT8/FT4/WSPR tables, the APRS receiver and the chat.

import { SET } from '../core/settings';

export interface LatLon {
  lat: number;
  lon: number;
}

const A = 'A'.charCodeAt(0);
const letter = (n: number): string => String.fromCharCode(A + n);

/** Six characters: field and square in capitals, subsquare in lower case. */
export function toLocator(lat: number, lon: number): string {
  // Longitude wraps; latitude stops just short of the pole so that 90° stays in field R.
  const x = ((((lon + 180) % 360) + 360) % 360);
  const y = Math.min(Math.max(lat + 90, 0), 180 - 1e-9);
  const fx = Math.floor(x / 20);
  const fy = Math.floor(y / 10);
  const sx = Math.floor((x % 20) / 2);
  const sy = Math.floor(y % 10);
  const ssx = Math.floor((x % 2) * 12);
  const ssy = Math.floor((y % 1) * 24);
  return letter(fx) + letter(fy) + String(sx) + String(sy) + (letter(ssx) + letter(ssy)).toLowerCase();
}

const LOCATOR = /^([A-R]{2})([0-9]{2})([A-X]{2})?$/;

/**
 * The centre of a 4-character square or 6-character subsquare, any case,
 * surrounding blanks ignored; null for anything else. (The FT8 table itself
 * never takes "RR73" for a square.)
 */
export function fromLocator(text: string): LatLon | null {
  const t = String(text ?? '').trim().toUpperCase();
  const m = LOCATOR.exec(t);
  if (!m) return null;
  const code = (s: string, i: number): number => s.charCodeAt(i) - A;
  const field = m[1] as string;
  const square = m[2] as string;
  let lon = code(field, 0) * 20 - 180 + Number(square[0]) * 2;
  let lat = code(field, 1) * 10 - 90 + Number(square[1]);
  const sub = m[3];
  if (sub) {
    lon += code(sub, 0) / 12 + 1 / 24;
    lat += code(sub, 1) / 24 + 1 / 48;
  } else {
    lon += 1;
    lat += 0.5;
  }
  return { lat, lon };
}

const EARTH_KM = 6371;
const rad = (deg: number): number => (deg * Math.PI) / 180;

/** Great-circle distance in km (haversine, spherical earth). */
export function distKm(a: LatLon, b: LatLon): number {
  const dLat = rad(b.lat - a.lat);
  const dLon = rad(b.lon - a.lon);
  const h = Math.sin(dLat / 2) ** 2 + Math.cos(rad(a.lat)) * Math.cos(rad(b.lat)) * Math.sin(dLon / 2) ** 2;
  return 2 * EARTH_KM * Math.asin(Math.min(1, Math.sqrt(h)));
}

/** The station's position from the settings, when both coordinates are numbers. */
export function getQth(): LatLon | null {
  const q = SET.qth;
  if (!q || !Number.isFinite(q.lat) || !Number.isFinite(q.lon)) return null;
  return { lat: q.lat, lon: q.lon };
}
