// The network audio source's queue: waits for 0.12 s of audio before it
// plays, keeps at most 0.8 s (dropping the oldest) and outputs silence when
// the network runs dry, then waits for 0.12 s again.

export const PREBUFFER_S = 0.12;
export const MAX_QUEUE_S = 0.8;

export class JitterQueue {
  private readonly chunks: Float32Array[] = [];
  /** Samples already played from the first chunk. */
  private head = 0;
  private total = 0;
  private playing = false;
  private readonly prebuffer: number;
  private readonly cap: number;

  constructor(rate: number) {
    this.prebuffer = Math.round(PREBUFFER_S * rate);
    this.cap = Math.round(MAX_QUEUE_S * rate);
  }

  /** Samples waiting to be played. */
  get queued(): number {
    return this.total - this.head;
  }

  get isPlaying(): boolean {
    return this.playing;
  }

  push(chunk: Float32Array): void {
    if (chunk.length === 0) return;
    this.chunks.push(chunk);
    this.total += chunk.length;
    while (this.queued > this.cap) {
      const old = this.chunks.shift() as Float32Array;
      this.total -= old.length;
      this.head = 0;
    }
  }

  /** Fills `out` with queued audio or silence. */
  pull(out: Float32Array): void {
    let i = 0;
    if (!this.playing && this.queued >= this.prebuffer) this.playing = true;
    while (this.playing && i < out.length) {
      const first = this.chunks[0];
      if (!first) {
        this.playing = false;
        break;
      }
      const n = Math.min(out.length - i, first.length - this.head);
      out.set(first.subarray(this.head, this.head + n), i);
      i += n;
      this.head += n;
      if (this.head === first.length) {
        this.chunks.shift();
        this.total -= first.length;
        this.head = 0;
      }
    }
    out.fill(0, i);
  }
}
