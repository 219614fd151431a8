import { describe, expect, it } from 'vitest';
import { BUTTER4_Q, Biquad, antiAliasCutoff, biquadGain, lowpassCoefs } from '../src/audio/biquad';
import { Goertzel } from '../src/audio/goertzel';
import { COUNTER_WRAP, DSP_BLOCK, DSP_FS, TapResampler } from '../src/audio/resample';

/** Feeds `seconds` of `gen` in blocks of uneven sizes; returns the blocks. */
function run(rate: number, seconds: number, gen: (n: number) => number): { blocks: Float32Array[]; r: TapResampler } {
  const blocks: Float32Array[] = [];
  const r = new TapResampler(rate, (b) => blocks.push(b));
  const sizes = [128, 37, 500, 1, 256, 911];
  let n = 0;
  for (let k = 0; n < rate * seconds; k++) {
    const len = Math.min(sizes[k % sizes.length] as number, rate * seconds - n);
    const x = new Float32Array(len);
    for (let i = 0; i < len; i++) x[i] = gen(n + i);
    r.process(x);
    n += len;
  }
  return { blocks, r };
}

describe('decoder stream resampler', () => {
  it.each([44100, 48000, 22050, 96000])('gives exactly 12000 samples per second from %i Hz', (rate) => {
    const { blocks } = run(rate, 7, () => 0);
    expect(blocks.length * DSP_BLOCK).toBe(7 * DSP_FS);
    expect(blocks.every((b) => b.length === DSP_BLOCK)).toBe(true);
  });

  it('keeps count and continuity across the counter wrap', () => {
    // A slow ramp through a unity-gain low-pass comes out as a delayed ramp:
    // every output step is the same, also where the counters are brought back.
    const rate = 44100;
    const slope = 1e-6;
    const { blocks, r } = run(rate, 30, (n) => n * slope);
    expect(rate * 30).toBeGreaterThan(COUNTER_WRAP);
    expect(r.counter).toBe(rate * 30 - 1 - COUNTER_WRAP);
    expect(blocks.length * DSP_BLOCK).toBe(30 * DSP_FS);
    const y = blocks.flatMap((b) => [...b]).slice(DSP_FS); // past the filter's start-up
    const want = (rate / DSP_FS) * slope;
    let worst = 0;
    for (let i = 1; i < y.length; i++) worst = Math.max(worst, Math.abs((y[i] as number) - (y[i - 1] as number) - want));
    expect(worst).toBeLessThan(want * 0.1);
  });

  it('removes what would alias: a 9 kHz tone at 48 kHz is far down at 12 kHz', () => {
    const tone = (f: number): number => {
      const { blocks } = run(48000, 1, (n) => Math.sin((2 * Math.PI * f * n) / 48000));
      const y = blocks.flatMap((b) => [...b]).slice(2000);
      return Math.sqrt(y.reduce((s, v) => s + v * v, 0) / y.length) * Math.SQRT2;
    };
    expect(tone(1000)).toBeCloseTo(1, 1);
    expect(tone(9000)).toBeLessThan(0.12); // folds to 3 kHz without the filter
  });
});

describe('anti-alias Butterworth', () => {
  it('uses the 4th-order Butterworth pole Q values', () => {
    expect(BUTTER4_Q[0]).toBeCloseTo(1 / (2 * Math.cos(Math.PI / 8)), 4);
    expect(BUTTER4_Q[1]).toBeCloseTo(1 / (2 * Math.cos((3 * Math.PI) / 8)), 4);
  });

  it.each([
    { rate: 48000, fc: 5000 },
    { rate: 44100, fc: 5000 },
    { rate: 11025, fc: 4630.5 },
    { rate: 8000, fc: 3360 },
  ])('at $rate Hz: cut-off $fc Hz, −3 dB there, flat below, 4th-order roll-off', ({ rate, fc }) => {
    expect(antiAliasCutoff(rate)).toBeCloseTo(fc, 6);
    const sections = BUTTER4_Q.map((q) => lowpassCoefs(fc, rate, q));
    const db = (f: number): number => 20 * Math.log10(sections.reduce((g, c) => g * biquadGain(c, f, rate), 1));
    expect(db(0)).toBeCloseTo(0, 6);
    expect(db(fc)).toBeCloseTo(-3.0103, 2);
    expect(db(fc / 5)).toBeGreaterThan(-0.01);
    // Butterworth magnitude: 1 / sqrt(1 + (Ω/Ωc)^8) with the bilinear prewarping.
    const warp = (f: number): number => Math.tan((Math.PI * f) / rate);
    const f2 = Math.min(rate * 0.45, fc * 1.5);
    expect(db(f2)).toBeCloseTo(-10 * Math.log10(1 + (warp(f2) / warp(fc)) ** 8), 2);
  });

  it('runs in the time domain with the designed gain', () => {
    const rate = 48000;
    const [a, b] = BUTTER4_Q.map((q) => new Biquad(lowpassCoefs(5000, rate, q))) as [Biquad, Biquad];
    let peak = 0;
    for (let n = 0; n < rate; n++) {
      const y = b.step(a.step(Math.sin((2 * Math.PI * 5000 * n) / rate)));
      if (n > rate / 2) peak = Math.max(peak, Math.abs(y));
    }
    expect(peak).toBeCloseTo(Math.SQRT1_2, 2);
  });
});

describe('CW tone magnitude', () => {
  it.each([44100, 48000])('one value every 8 ms at %i Hz, half the amplitude on the tone', (rate) => {
    const got: number[] = [];
    const g = new Goertzel(rate, 700, (m) => got.push(m));
    const x = new Float32Array(rate);
    for (let n = 0; n < rate; n++) x[n] = 0.6 * Math.sin((2 * Math.PI * 700 * n) / rate);
    g.process(x);
    expect(got.length).toBe(Math.floor(rate / Math.round((rate * 8) / 1000)));
    expect(got[10]).toBeCloseTo(0.3, 1);
    const off: number[] = [];
    const g2 = new Goertzel(rate, 700, (m) => off.push(m));
    g2.setFreq(1500);
    g2.process(x);
    expect(Math.max(...off.slice(1))).toBeLessThan(0.03);
  });
});
