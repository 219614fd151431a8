// The browser's serial read loop: bytes in, whole frames to handleFrame.

import { log } from '../core/log';
import { S } from '../core/state';
import { sleep } from '../core/timeout';
import { tr } from '../core/tr';
import { handleFrame } from './rx';
import type { SerialPortLike } from './serial-types';

export const MAX_FRAME = 4096;
export const PAUSE_MIN_MS = 50;
export const PAUSE_MAX_MS = 1000;

/** Splits a byte stream at FD; a run of more than MAX_FRAME bytes without FD is thrown away. */
export class FrameSplitter {
  private buf: number[] = [];
  constructor(private readonly onFrame: (frame: number[]) => void) {}
  feed(chunk: ArrayLike<number>): void {
    for (let i = 0; i < chunk.length; i++) {
      const b = chunk[i] as number;
      this.buf.push(b);
      if (b === 0xfd) {
        const f = this.buf;
        this.buf = [];
        this.onFrame(f);
      } else if (this.buf.length > MAX_FRAME) {
        this.buf = [];
      }
    }
  }
  clear(): void {
    this.buf = [];
  }
}

const errorWorthLogging = (count: number): boolean => count <= 5 || count % 50 === 0;

export function readErrorText(count: number, e: unknown): string {
  const name = e instanceof Error || e instanceof DOMException ? e.name : 'Error';
  const msg = e instanceof Error || e instanceof DOMException ? e.message : String(e);
  const hint = name === 'FramingError' || name === 'ParityError' ? tr(' · baud rate diverso da quello della radio?') : '';
  return `${tr('Errore di lettura seriale (')}${count}): ${name}: ${msg}${hint}`;
}

/** Reads `port` while S.keepReading and the port is still the open one. */
export async function readLoop(port: SerialPortLike): Promise<void> {
  let pause = PAUSE_MIN_MS;
  let errors = 0;
  const split = new FrameSplitter((f) => {
    try {
      handleFrame(f);
    } catch (e) {
      console.error('[rx]', e);
    }
  });
  while (S.keepReading && S.port === port) {
    if (!port.readable) {
      log('err', tr('La porta ha chiuso il flusso di lettura (errore grave del driver).'));
      return;
    }
    const reader = port.readable.getReader();
    S.reader = reader;
    let ended = false;
    try {
      for (;;) {
        const { value, done } = await reader.read();
        if (done) {
          ended = true;
          break;
        }
        if (value && value.length) {
          pause = PAUSE_MIN_MS;
          split.feed(value);
        }
      }
    } catch (e) {
      errors++;
      split.clear();
      if (errorWorthLogging(errors)) log('err', readErrorText(errors, e));
    } finally {
      try {
        reader.releaseLock();
      } catch {
        // already released
      }
      if (S.reader === reader) S.reader = null;
    }
    if (ended && !S.keepReading) return;
    await sleep(pause);
    pause = Math.min(pause * 2, PAUSE_MAX_MS);
  }
}
