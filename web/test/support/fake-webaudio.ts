// Just enough Web Audio for the transmit path, on the test's (fake) clock:
// every 20 ms a context "renders" one quantum. Buffer sources feeding a gain
// node that feeds a worklet node are mixed into that node's input, and the
// node posts the quantum to the page as the network sink does; sources end
// (onended) once their last sample has been rendered.

export const QUANTUM_MS = 20;

export const fakeAudio = {
  /** New contexts start suspended. */
  suspended: false,
  /** resume() never settles (a context that needs a user gesture). */
  resumeHangs: false,
  /** Contexts have setSinkId. */
  sinkChoice: true,
  made: [] as FakeAudioContext[],
  /** Every buffer source started, in order. */
  played: [] as FakeSource[],
  reset(): void {
    this.suspended = false;
    this.resumeHangs = false;
    this.sinkChoice = true;
    this.made = [];
    this.played = [];
  },
};

export class FakeNode {
  readonly outs = new Set<FakeNode>();
  constructor(readonly ctx: FakeAudioContext) {}
  connect<T extends FakeNode>(n: T): T {
    this.outs.add(n);
    return n;
  }
  disconnect(): void {
    this.outs.clear();
  }
}

export class FakeGain extends FakeNode {
  readonly gain = { value: 1 };
}

export class FakeBuffer {
  readonly data: Float32Array;
  constructor(
    readonly numberOfChannels: number,
    readonly length: number,
    readonly sampleRate: number,
  ) {
    this.data = new Float32Array(length);
  }
  getChannelData(_ch: number): Float32Array {
    return this.data;
  }
}

export class FakeSource extends FakeNode {
  buffer: FakeBuffer | null = null;
  onended: (() => void) | null = null;
  /** Position in the buffer, in its own samples. */
  pos = 0;
  /** Date.now() when it ended, -1 before. */
  endedAt = -1;
  start(): void {
    fakeAudio.played.push(this);
    this.ctx.sources.add(this);
  }
  stop(): void {
    if (!this.ctx.sources.has(this)) throw new Error('InvalidStateError');
    this.end();
  }
  end(): void {
    this.ctx.sources.delete(this);
    this.endedAt = Date.now();
    this.onended?.();
  }
}

export class FakeWorkletNode extends FakeNode {
  readonly port: { onmessage: ((e: { data: Float32Array }) => void) | null } = { onmessage: null };
  constructor(
    ctx: FakeAudioContext,
    readonly name: string,
  ) {
    super(ctx);
    ctx.worklets.push(this);
  }
}

export class FakeStreamSource extends FakeNode {
  constructor(
    ctx: FakeAudioContext,
    readonly stream: unknown,
  ) {
    super(ctx);
  }
}

export class FakeAudioContext {
  readonly sampleRate: number;
  readonly latencyHint: unknown;
  state: 'running' | 'suspended' | 'closed';
  readonly destination: FakeNode;
  readonly sources = new Set<FakeSource>();
  readonly worklets: FakeWorkletNode[] = [];
  readonly gains: FakeGain[] = [];
  readonly sinkIds: string[] = [];
  setSinkId?: (id: string) => Promise<void>;
  private readonly timer: ReturnType<typeof setInterval>;

  constructor(opts: { sampleRate?: number; latencyHint?: unknown } = {}) {
    this.sampleRate = opts.sampleRate ?? 44100;
    this.latencyHint = opts.latencyHint;
    this.state = fakeAudio.suspended ? 'suspended' : 'running';
    this.destination = new FakeNode(this);
    if (fakeAudio.sinkChoice) this.setSinkId = async (id) => void this.sinkIds.push(id);
    this.timer = setInterval(() => this.render(), QUANTUM_MS);
    fakeAudio.made.push(this);
  }

  createGain(): FakeGain {
    const g = new FakeGain(this);
    this.gains.push(g);
    return g;
  }
  createBuffer(ch: number, len: number, rate: number): FakeBuffer {
    if (len <= 0) throw new Error('NotSupportedError');
    return new FakeBuffer(ch, len, rate);
  }
  createBufferSource(): FakeSource {
    return new FakeSource(this);
  }
  createMediaStreamSource(stream: unknown): FakeStreamSource {
    return new FakeStreamSource(this, stream);
  }
  resume(): Promise<void> {
    if (fakeAudio.resumeHangs) return new Promise(() => undefined);
    this.state = 'running';
    return Promise.resolve();
  }
  async close(): Promise<void> {
    clearInterval(this.timer);
    this.state = 'closed';
  }

  /** One quantum: what each worklet node hears, then the sources move on. */
  private render(): void {
    if (this.state !== 'running') return;
    const n = Math.round((this.sampleRate * QUANTUM_MS) / 1000);
    for (const node of this.worklets) {
      const input = new Float32Array(n);
      for (const src of this.sources) {
        const data = src.buffer?.data;
        for (const g of src.outs) {
          if (!(g instanceof FakeGain) || !g.outs.has(node) || !data) continue;
          const chunk = data.subarray(src.pos, src.pos + n);
          chunk.forEach((x, i) => (input[i] = (input[i] as number) + x * g.gain.value));
        }
      }
      node.port.onmessage?.({ data: input });
    }
    for (const src of [...this.sources]) {
      src.pos += Math.round((n * (src.buffer?.sampleRate ?? this.sampleRate)) / this.sampleRate);
      if (src.pos >= (src.buffer?.length ?? 0)) src.end();
    }
  }
}
