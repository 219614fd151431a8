import { describe, expect, it } from 'vitest';
import { decMarkers, type MarkerInput } from '../src/audio/markers';
import { clickHz, computeRow, scaleTicks } from '../src/audio/spectrum';

const view = { wfMax: 3000, wfFloor: -115, wfRange: 65 };

describe('waterfall row', () => {
  it('maps each pixel to the loudest of its bins, clamped to 0..1', () => {
    const fbuf = new Float32Array(2048).fill(-200);
    // 48 kHz, 3 kHz band: maxBin = floor(3000 / 24000 × 2048) = 256; 4 pixels of 64 bins
    fbuf[0] = -115; // floor → 0
    fbuf[63] = -82.5; // half the range
    fbuf[64] = -50; // top
    fbuf[200] = 0; // above the top: clamped
    fbuf[256] = 0; // beyond maxBin: not shown
    expect([...computeRow(fbuf, 4, 48000, view)]).toEqual([0.5, 1, 0, 1]);
  });

  it.each([
    { wfMax: 3000, rate: 48000, maxBin: 256 },
    { wfMax: 6000, rate: 48000, maxBin: 512 },
    { wfMax: 6000, rate: 44100, maxBin: 557 },
    { wfMax: 6000, rate: 8000, maxBin: 2047 }, // band above Nyquist: every bin
  ])('wfMax $wfMax at $rate Hz covers bins below $maxBin', ({ wfMax, rate, maxBin }) => {
    const fbuf = new Float32Array(2048).fill(-200);
    fbuf[maxBin - 1] = -50;
    fbuf[maxBin] = -50;
    const row = computeRow(fbuf, 1000, rate, { ...view, wfMax });
    expect(row[999]).toBe(1);
    fbuf[maxBin - 1] = -200;
    if (maxBin < 2047) expect(computeRow(fbuf, 1000, rate, { ...view, wfMax })[999]).toBe(0);
  });

  it('gives every pixel at least one bin when the canvas is wider than the band', () => {
    const fbuf = new Float32Array(2048).fill(-50);
    fbuf[3] = -200;
    const row = computeRow(fbuf, 2000, 48000, view);
    expect(row.every((v, px) => v === (Math.floor((px / 2000) * 256) === 3 ? 0 : 1))).toBe(true);
  });

  it('reads silence (−Infinity dB) as the darkest colour', () => {
    expect([...computeRow(new Float32Array(2048).fill(-Infinity), 3, 48000, view)]).toEqual([0, 0, 0]);
  });
});

describe('frequency scale and click', () => {
  it.each([
    { wfMax: 3000, labels: ['500', '1k', '1.5k', '2k', '2.5k'] },
    { wfMax: 4000, labels: ['500', '1k', '1.5k', '2k', '2.5k', '3k', '3.5k'] },
    { wfMax: 6000, labels: ['1k', '2k', '3k', '4k', '5k'] },
  ])('ticks for a $wfMax Hz band', ({ wfMax, labels }) => {
    const t = scaleTicks(wfMax);
    expect(t.map((x) => x.label)).toEqual(labels);
    expect(t[1]?.pos).toBeCloseTo((wfMax > 4000 ? 2000 : 1000) / wfMax, 9);
  });

  it.each([
    { x: 0.5, wfMax: 6000, hz: 3000 },
    { x: 0.5, wfMax: 3000, hz: 1500 },
    { x: 0.2501, wfMax: 3000, hz: 750 },
  ])('a click at $x of a $wfMax Hz band means $hz Hz', ({ x, wfMax, hz }) => {
    expect(clickHz(x, wfMax)).toBe(hz);
  });
});

describe('decoder markers', () => {
  const base: MarkerInput = { key: 'cw', decoder: null, cwTone: 700, wfMax: 3000, set: {} };
  const hz = (m: { pos: number }): number => Math.round(m.pos * 3000);
  const RED = '#cf2e2e';
  const GREY = '#8a96a6';

  it.each([
    { key: 'cw', decoder: null, set: {}, want: [[700, RED, 'CW 700']] },
    { key: 'rtty', decoder: null, set: {}, want: [[1415, RED, undefined], [1585, RED, 'RTTY']] },
    { key: 'rtty', decoder: { process() {}, fc: 2000, shift: 450 }, set: {}, want: [[1775, RED, undefined], [2225, RED, 'RTTY']] },
    { key: 'rtty', decoder: { process() {}, params: { shift: 850 } }, set: { rtFc: 1200 }, want: [[775, RED, undefined], [1625, RED, 'RTTY']] },
    { key: 'psk', decoder: { process() {}, fc: 1000, fcNow: 1003.6 }, set: {}, want: [[1004, RED, 'PSK 1004']] },
    { key: 'psk', decoder: null, set: { psFc: 1200 }, want: [[1200, RED, 'PSK 1200']] },
    { key: 'olivia', decoder: null, set: {}, want: [[1500, RED, 'Olivia']] },
    { key: 'navtex', decoder: null, set: {}, want: [[915, RED, undefined], [1085, RED, 'NAVTEX']] },
    { key: 'hell', decoder: null, set: { hlFc: 900 }, want: [[900, RED, 'Hell']] },
    { key: 'aprs', decoder: null, set: {}, want: [[1600, RED, undefined], [1800, RED, 'APRS']] },
    { key: 'wspr', decoder: null, set: {}, want: [[1400, GREY, undefined], [1600, GREY, 'WSPR']] },
    { key: 'sstv', decoder: null, set: {}, want: [[1500, GREY, 'nero'], [2300, GREY, 'bianco']] },
    { key: 'wefax', decoder: null, set: {}, want: [[1500, GREY, 'nero'], [2300, GREY, 'bianco']] },
    { key: 'ft8', decoder: null, set: {}, want: [] },
    { key: 'voice', decoder: null, set: {}, want: [] },
  ] as const)('$key', ({ key, decoder, set, want }) => {
    const got = decMarkers({ ...base, key, decoder: decoder as MarkerInput['decoder'], set });
    expect(got.map((m) => [hz(m), m.color, m.label])).toEqual(want);
  });

  it('places markers as fractions of the band', () => {
    expect(decMarkers({ ...base, wfMax: 6000 })[0]?.pos).toBeCloseTo(700 / 6000, 9);
  });
});
