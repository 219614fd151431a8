// A Web Serial port for tests, in front of a FakeRadio. Writes can be made to
// hang (a stalled driver) and the port can vanish (a pulled cable).

import { FakeRadio, type Frame } from './fake-radio';

type ReadResult = { value?: Uint8Array; done: boolean };

export class FakeSerialPort extends EventTarget {
  radio: FakeRadio;
  opened = false;
  closed = false;
  /** Writes never complete while set; release() completes the held ones. */
  hangWrites = false;
  /** open() never completes. */
  hangOpen = false;
  /** open() fails with this error. */
  openError: Error | null = null;
  /** Bytes written, chunk by chunk. */
  written: Uint8Array[] = [];
  openedAt = 0;
  baudRate = 0;
  private held: Array<() => void> = [];
  private pending: Array<(r: ReadResult) => void> = [];
  private queued: Uint8Array[] = [];
  private readerLocked = false;
  private writerLocked = false;
  private frameBuf: number[] = [];

  constructor(radio = new FakeRadio()) {
    super();
    this.radio = radio;
  }

  async open(opts: { baudRate: number }): Promise<void> {
    if (this.hangOpen) return new Promise(() => undefined);
    if (this.openError) throw this.openError;
    this.baudRate = opts.baudRate;
    this.opened = true;
  }

  async close(): Promise<void> {
    if (this.readerLocked || this.writerLocked) throw new TypeError('Cannot close a locked stream');
    this.opened = false;
    this.closed = true;
  }

  /** Sends bytes to the page as if the radio had. */
  push(bytes: number[]): void {
    const chunk = Uint8Array.from(bytes);
    const waiting = this.pending.shift();
    if (waiting) waiting({ value: chunk, done: false });
    else this.queued.push(chunk);
  }

  /** Completes the writes held while hangWrites was set. */
  release(): void {
    this.hangWrites = false;
    for (const done of this.held.splice(0)) done();
  }

  /** The frames written to the radio (wake-up bytes stripped). */
  frames(): Frame[] {
    const out: Frame[] = [];
    let cur: number[] = [];
    for (const chunk of this.written) {
      for (const b of chunk) {
        cur.push(b);
        if (b === 0xfd) {
          let i = 0;
          while (cur[i + 2] === 0xfe) i++;
          out.push(cur.slice(i));
          cur = [];
        }
      }
    }
    return out;
  }

  private deliver(chunk: Uint8Array): void {
    for (const b of chunk) {
      this.frameBuf.push(b);
      if (b === 0xfd) {
        const frame = this.frameBuf;
        this.frameBuf = [];
        for (const reply of this.radio.answer(frame)) this.push(reply);
      }
    }
  }

  get readable(): { getReader(): { read(): Promise<ReadResult>; cancel(): Promise<void>; releaseLock(): void } } | null {
    if (!this.opened) return null;
    return {
      getReader: () => {
        if (this.readerLocked) throw new TypeError('locked');
        this.readerLocked = true;
        return {
          read: () => {
            const q = this.queued.shift();
            if (q) return Promise.resolve({ value: q, done: false });
            return new Promise<ReadResult>((res) => this.pending.push(res));
          },
          cancel: async () => {
            for (const p of this.pending.splice(0)) p({ done: true });
          },
          releaseLock: () => {
            this.readerLocked = false;
          },
        };
      },
    };
  }

  get writable(): { getWriter(): { write(c: Uint8Array): Promise<void>; abort(): Promise<void>; releaseLock(): void } } | null {
    if (!this.opened) return null;
    return {
      getWriter: () => {
        if (this.writerLocked) throw new TypeError('locked');
        this.writerLocked = true;
        return {
          write: (c: Uint8Array) => {
            if (this.closed) return Promise.reject(new Error('closed'));
            const copy = Uint8Array.from(c);
            const done = (): void => {
              this.written.push(copy);
              this.deliver(copy);
            };
            if (this.hangWrites) return new Promise<void>((res) => this.held.push(() => (done(), res())));
            done();
            return Promise.resolve();
          },
          abort: async () => {
            this.held.splice(0);
          },
          releaseLock: () => {
            this.writerLocked = false;
          },
        };
      },
    };
  }
}

/** navigator.serial offering one port. `choose` decides what requestPort does. */
export class FakeSerial extends EventTarget {
  constructor(
    public port: FakeSerialPort,
    public choose: () => Promise<FakeSerialPort> = async () => port,
  ) {
    super();
  }
  requestPort(): Promise<FakeSerialPort> {
    return this.choose();
  }
  /** The port vanishes, as when the USB cable is pulled. */
  unplug(): void {
    this.port.closed = true;
    const ev = new Event('disconnect', { bubbles: true });
    Object.defineProperty(ev, 'target', { value: this.port });
    this.dispatchEvent(ev);
  }
}
