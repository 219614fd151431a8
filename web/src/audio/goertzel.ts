// Tone magnitude for the CW decoder: a Goertzel filter over non-overlapping
// 8 ms blocks at the input rate.

export const GOERTZEL_MS = 8;

export class Goertzel {
  private readonly n: number;
  private coef = 0;
  private s1 = 0;
  private s2 = 0;
  private k = 0;

  constructor(
    private readonly rate: number,
    freq: number,
    private readonly emit: (m: number) => void,
  ) {
    this.n = Math.max(1, Math.round((rate * GOERTZEL_MS) / 1000));
    this.setFreq(freq);
  }

  setFreq(f: number): void {
    this.coef = 2 * Math.cos((2 * Math.PI * f) / this.rate);
  }

  process(input: ArrayLike<number>): void {
    for (let i = 0; i < input.length; i++) {
      const s0 = (input[i] as number) + this.coef * this.s1 - this.s2;
      this.s2 = this.s1;
      this.s1 = s0;
      if (++this.k === this.n) {
        const p = this.s1 * this.s1 + this.s2 * this.s2 - this.coef * this.s1 * this.s2;
        this.emit(Math.sqrt(Math.max(p, 0)) / this.n);
        this.s1 = this.s2 = 0;
        this.k = 0;
      }
    }
  }
}
