// Second-order sections for the decoder stream's anti-alias filter: a
// 4th-order Butterworth low-pass made of two low-pass biquads whose Q values
// are those of the Butterworth poles (1 / (2·cos(π/8)) and 1 / (2·cos(3π/8))).

export const BUTTER4_Q: readonly [number, number] = [0.5412, 1.3066];

export interface BiquadCoefs {
  b0: number;
  b1: number;
  b2: number;
  a1: number;
  a2: number;
}

/** Low-pass biquad (bilinear transform with the cut-off prewarped), normalised to a0 = 1. */
export function lowpassCoefs(fc: number, rate: number, q: number): BiquadCoefs {
  const w0 = (2 * Math.PI * fc) / rate;
  const cos = Math.cos(w0);
  const alpha = Math.sin(w0) / (2 * q);
  const a0 = 1 + alpha;
  return {
    b0: (1 - cos) / 2 / a0,
    b1: (1 - cos) / a0,
    b2: (1 - cos) / 2 / a0,
    a1: (-2 * cos) / a0,
    a2: (1 - alpha) / a0,
  };
}

/** Cut-off of the anti-alias filter for an input rate: 5 kHz, or less for slow sound cards. */
export const antiAliasCutoff = (rate: number): number => Math.min(5000, 0.42 * rate);

/** Magnitude of a section's response at frequency f. */
export function biquadGain(c: BiquadCoefs, f: number, rate: number): number {
  const w = (2 * Math.PI * f) / rate;
  const re = (b0: number, b1: number, b2: number): [number, number] => [
    b0 + b1 * Math.cos(w) + b2 * Math.cos(2 * w),
    -(b1 * Math.sin(w) + b2 * Math.sin(2 * w)),
  ];
  const [nr, ni] = re(c.b0, c.b1, c.b2);
  const [dr, di] = re(1, c.a1, c.a2);
  return Math.hypot(nr, ni) / Math.hypot(dr, di);
}

/** One section, transposed direct form II. */
export class Biquad {
  private z1 = 0;
  private z2 = 0;

  constructor(private readonly c: BiquadCoefs) {}

  step(x: number): number {
    const { b0, b1, b2, a1, a2 } = this.c;
    const y = b0 * x + this.z1;
    this.z1 = b1 * x - a1 * y + this.z2;
    this.z2 = b2 * x - a2 * y;
    return y;
  }
}

/** The two sections of the anti-alias filter for an input rate. */
export function antiAliasFilter(rate: number): [Biquad, Biquad] {
  const fc = antiAliasCutoff(rate);
  return [new Biquad(lowpassCoefs(fc, rate, BUTTER4_Q[0])), new Biquad(lowpassCoefs(fc, rate, BUTTER4_Q[1]))];
}
