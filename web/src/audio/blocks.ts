// Cuts a stream of samples into fixed-size blocks; each full block is handed
// over (and may be transferred) and a fresh one started.

export class BlockCollector {
  private buf: Float32Array<ArrayBuffer>;
  private n = 0;

  constructor(
    private readonly size: number,
    private readonly emit: (block: Float32Array<ArrayBuffer>) => void,
  ) {
    this.buf = new Float32Array(size);
  }

  push(x: number): void {
    this.buf[this.n++] = x;
    if (this.n === this.size) {
      const full = this.buf;
      this.buf = new Float32Array(this.size);
      this.n = 0;
      this.emit(full);
    }
  }

  pushAll(xs: ArrayLike<number>): void {
    for (let i = 0; i < xs.length; i++) this.push(xs[i] as number);
  }
}
