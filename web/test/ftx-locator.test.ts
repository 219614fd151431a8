import { afterEach, describe, expect, it } from 'vitest';
import { SET } from '../src/core/settings';
import { distKm, fromLocator, getQth, toLocator } from '../src/ftx/locator';

describe('toLocator', () => {
  it.each([
    { lat: 45.4642, lon: 9.19, loc: 'JN45ol' }, // Milano
    { lat: 41.7144, lon: -72.7272, loc: 'FN31pr' }, // Newington, CT
    { lat: -33.8688, lon: 151.2093, loc: 'QF56od' }, // Sydney
    { lat: -90, lon: -180, loc: 'AA00aa' },
    { lat: 90, lon: 179.999, loc: 'RR99xx' },
    { lat: 0, lon: 180, loc: 'AJ00aa' }, // 180° E is 180° W
  ])('$lat, $lon is $loc', ({ lat, lon, loc }) => {
    expect(toLocator(lat, lon)).toBe(loc);
  });

  it.each([
    [45.4642, 9.19],
    [-22.9068, -43.1729],
    [64.1466, -21.9426],
    [35.6762, 139.6503],
    [-0.01, 0.01],
  ])('comes back within its subsquare from %f, %f', (lat, lon) => {
    const back = fromLocator(toLocator(lat, lon));
    expect(back).not.toBeNull();
    // A subsquare is 5' of longitude by 2.5' of latitude; its centre is at most half that away.
    expect(Math.abs((back?.lat ?? 99) - lat)).toBeLessThanOrEqual(1 / 48 + 1e-9);
    expect(Math.abs((back?.lon ?? 999) - lon)).toBeLessThanOrEqual(1 / 24 + 1e-9);
    expect(toLocator(back?.lat ?? 0, back?.lon ?? 0)).toBe(toLocator(lat, lon));
  });
});

describe('fromLocator', () => {
  it.each([
    { text: 'JN45', lat: 45.5, lon: 9 },
    { text: 'jn45', lat: 45.5, lon: 9 },
    { text: '  FN42 ', lat: 42.5, lon: -71 },
    { text: 'JN45nl', lat: 45 + 11 / 24 + 1 / 48, lon: 8 + 13 / 12 + 1 / 24 },
    { text: 'jn45NL', lat: 45 + 11 / 24 + 1 / 48, lon: 8 + 13 / 12 + 1 / 24 },
    { text: 'AA00', lat: -89.5, lon: -179 },
    { text: 'RR99xx', lat: 90 - 1 / 48, lon: 180 - 1 / 24 },
    { text: 'RR73', lat: 83.5, lon: 175 }, // a real square, far north: only the FT8 table reads it as the message
  ])('$text is the centre of its square', ({ text, lat, lon }) => {
    const at = fromLocator(text);
    expect(at?.lat).toBeCloseTo(lat, 9);
    expect(at?.lon).toBeCloseTo(lon, 9);
  });

  it.each(['JS12', 'AA1', '', '   ', 'AR09xz', 'JN4', 'JN45n', 'JN45nlz', 'JN45 nl', '12JN', 'ZZ00', 'JN45-1'])('refuses %j', (text) => {
    expect(fromLocator(text)).toBeNull();
  });
});

describe('distKm', () => {
  it.each([
    { name: 'the same point', a: { lat: 45.46, lon: 9.19 }, b: { lat: 45.46, lon: 9.19 }, km: 0, tol: 1e-9 },
    { name: 'antipodes', a: { lat: 10, lon: 20 }, b: { lat: -10, lon: -160 }, km: Math.PI * 6371, tol: 1e-3 },
    { name: 'pole to pole', a: { lat: 90, lon: 0 }, b: { lat: -90, lon: 0 }, km: 20015.09, tol: 0.01 },
    { name: 'a quarter of the equator', a: { lat: 0, lon: 0 }, b: { lat: 0, lon: 90 }, km: 10007.54, tol: 0.01 },
    { name: 'Milano – Roma', a: { lat: 45.4642, lon: 9.19 }, b: { lat: 41.9028, lon: 12.4964 }, km: 477, tol: 2 },
    { name: 'London – New York', a: { lat: 51.5074, lon: -0.1278 }, b: { lat: 40.7128, lon: -74.006 }, km: 5570, tol: 5 },
  ])('$name', ({ a, b, km, tol }) => {
    expect(Math.abs(distKm(a, b) - km)).toBeLessThanOrEqual(tol);
    expect(distKm(b, a)).toBeCloseTo(distKm(a, b), 9);
  });
});

describe('getQth', () => {
  const saved = SET.qth;
  afterEach(() => {
    SET.qth = saved;
  });

  it.each([
    { qth: { lat: 45.1, lon: 9.2, src: 'gps' }, want: { lat: 45.1, lon: 9.2 } },
    { qth: null, want: null },
    { qth: { lat: Number.NaN, lon: 9.2, src: '' }, want: null },
    { qth: { lat: 45, lon: Number.POSITIVE_INFINITY, src: '' }, want: null },
    { qth: { lat: '45', lon: 9, src: '' } as unknown as { lat: number; lon: number; src: string }, want: null },
  ])('from $qth', ({ qth, want }) => {
    SET.qth = qth;
    expect(getQth()).toEqual(want);
  });
});
