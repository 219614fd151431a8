// The decoder stream's resampler: anti-alias filter at the input rate, then
// linear interpolation at output instants spaced rate / 12000 input samples
// apart, delivered in 600-sample blocks.

import { antiAliasFilter, type Biquad } from './biquad';
import { BlockCollector } from './blocks';

export const DSP_FS = 12000;
export const DSP_BLOCK = 600;
/** The counters are brought back by this much so that positions keep their precision. */
export const COUNTER_WRAP = 1_000_000;

export class TapResampler {
  private readonly filter: [Biquad, Biquad];
  private readonly step: number;
  private readonly out: BlockCollector;
  /** Index of the newest filtered input sample. */
  private inPos = -1;
  /** Position of the next output instant, in input samples. */
  private nextPos = 0;
  private prev = 0;

  constructor(rate: number, emit: (block: Float32Array<ArrayBuffer>) => void) {
    this.filter = antiAliasFilter(rate);
    this.step = rate / DSP_FS;
    this.out = new BlockCollector(DSP_BLOCK, emit);
  }

  /** Input samples counted so far, after wrapping (for tests). */
  get counter(): number {
    return this.inPos;
  }

  process(input: ArrayLike<number>): void {
    const [f1, f2] = this.filter;
    for (let i = 0; i < input.length; i++) {
      const y = f2.step(f1.step(input[i] as number));
      this.inPos++;
      while (this.nextPos <= this.inPos) {
        const t = this.nextPos - (this.inPos - 1);
        this.out.push(this.prev + (y - this.prev) * t);
        this.nextPos += this.step;
      }
      this.prev = y;
      if (this.inPos >= COUNTER_WRAP) {
        this.inPos -= COUNTER_WRAP;
        this.nextPos -= COUNTER_WRAP;
      }
    }
  }
}
