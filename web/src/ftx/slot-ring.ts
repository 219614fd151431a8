// The last stretch of a sample stream, addressed by stream index (samples
// written since the start), with gaps and the future read as silence.

export class SampleRing {
  private readonly buf: Float32Array;
  /** Samples written so far. */
  total = 0;
  /** Samples below this index are not trusted (written before a break in the stream). */
  private floor = 0;

  constructor(readonly size: number) {
    this.buf = new Float32Array(size);
  }

  write(block: ArrayLike<number>): void {
    const n = block.length;
    // Only the newest `size` samples of an oversized block can be kept.
    const skip = Math.max(0, n - this.size);
    for (let i = skip; i < n; i++) this.buf[(this.total + i) % this.size] = block[i] as number;
    this.total += n;
  }

  /** Forget what was written so far (the stream was interrupted). */
  forget(): void {
    this.floor = this.total;
  }

  /** `length` samples from stream index `from`; anything not held is zero. */
  read(from: number, length: number): Float32Array {
    const out = new Float32Array(length);
    const lo = Math.max(from, this.floor, this.total - this.size);
    const hi = Math.min(from + length, this.total);
    for (let i = lo; i < hi; i++) out[i - from] = this.buf[i % this.size] as number;
    return out;
  }
}
