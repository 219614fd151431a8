// The slot recorder: keeps the decoder audio of the FT8/FT4/WSPR tabs and
// hands each period to the decoding worker.
//
// Blocks carry no timestamps, so the recorder times the stream by the arrival
// of its newest block: the sample heard at wall-clock time T is at index
// total + round((T − lastMs) × 12). Every 200 ms a timer checks whether the
// next period is due, cuts it out of the ring and posts it; one request at a
// time.

import { setText } from '../core/dom';
import { log } from '../core/log';
import { S } from '../core/state';
import { tr } from '../core/tr';
import { hooks } from '../panel/hooks';
import { postSlot } from './index';
import type { SlotKind, SlotRequest } from './protocol';
import { SLOT_RATE, nextDecodeAt, sampleIndex, slotParams } from './slot-params';
import { SampleRing } from './slot-ring';

/** Assumed delay from the antenna to the arrival of a block, ms. */
export const AUDIO_LATENCY_MS = 60;
export const RING_SECONDS = 125;
export const TICK_MS = 200;
/** A pause longer than this between blocks breaks the timing: what came before is dropped. */
const GAP_MS = 1000;

export interface SlotDeps {
  /** Sends a request to the decoder (the samples are handed over). */
  post(req: SlotRequest): void;
  audioOn(): boolean;
  /** Wall-clock time, ms since the epoch. */
  now(): number;
}

const deps: SlotDeps = { post: postSlot, audioOn: () => hooks.rxAudioRunning(), now: () => Date.now() };

/** Replaces how the recorder posts, reads the audio state or the clock. */
export function slotInit(d: Partial<SlotDeps>): void {
  Object.assign(deps, d);
}

export const SLOT = {
  kind: 'ft8' as SlotKind,
  ring: new SampleRing(RING_SECONDS * SLOT_RATE),
  /** Samples written since the page started. */
  get total(): number {
    return this.ring.total;
  },
  /** Wall-clock time of the newest sample, ms. */
  lastMs: 0,
  /** Wall-clock time of the next decoding, ms. */
  next: 0,
  /** A request is in the worker. */
  busy: false,
  /** Sequence number of the last request. */
  id: 0,
  /** Periods skipped because the previous one was still decoding. */
  skipped: 0,
};

let timer: ReturnType<typeof setInterval> | undefined;

/** Each block of 12 kHz decoder audio while the FT8 or WSPR tab is active. */
export function slotFeed(block: Float32Array): void {
  const newest = deps.now() - AUDIO_LATENCY_MS;
  const oldest = newest - (block.length * 1000) / SLOT_RATE;
  if (SLOT.total > 0 && oldest - SLOT.lastMs > GAP_MS) SLOT.ring.forget();
  SLOT.ring.write(block);
  SLOT.lastMs = newest;
}

/** Recomputes the next decoding time (tab opened, protocol changed). */
export function slotReset(): void {
  SLOT.next = nextDecodeAt(deps.now(), slotParams[SLOT.kind]);
}

/** Switches protocol; the next decoding follows the new periods. */
export function slotSetKind(kind: SlotKind): void {
  SLOT.kind = kind;
  slotReset();
}

/** A reply (or a worker failure) arrived: the next period may be posted. */
export function slotDone(): void {
  SLOT.busy = false;
}

/** Starts the cutting timer for `kind`; audio recorded before now is not used. */
export function slotStart(kind: SlotKind): void {
  SLOT.ring.forget();
  slotSetKind(kind);
  if (timer === undefined) timer = setInterval(slotTick, TICK_MS);
  slotTick();
}

export function slotStop(): void {
  clearInterval(timer);
  timer = undefined;
}

const countdownId = (): string => (SLOT.kind === 'wspr' ? 'wspr-next' : 'ft8-next');

/** One timer step: the countdown, and the cut when a period is due. */
export function slotTick(): void {
  if (!deps.audioOn()) {
    setText(countdownId(), tr('audio non attivo'));
    return;
  }
  const now = deps.now();
  const p = slotParams[SLOT.kind];
  setText(countdownId(), `${Math.max(0, Math.ceil((SLOT.next - now) / 1000))} s`);
  if (now < SLOT.next) return;
  // Due for a whole period or more (audio was off, the PC slept): start afresh.
  if (now - SLOT.next >= p.period) {
    slotReset();
    return;
  }
  const start = SLOT.next - p.offset;
  SLOT.next += p.period;
  if (SLOT.busy) {
    SLOT.skipped++;
    log('warn', tr('Decodifica precedente ancora in corso: slot saltato'));
    return;
  }
  const x = SLOT.ring.read(sampleIndex(start, SLOT.total, SLOT.lastMs), p.length);
  SLOT.busy = true;
  SLOT.id++;
  try {
    deps.post({ id: SLOT.id, kind: SLOT.kind, slot: start, dial: S.freq, x });
  } catch (e) {
    SLOT.busy = false;
    log('err', `${tr('Decoder FT8/WSPR')}: ${e instanceof Error ? e.message : String(e)}`);
  }
}
