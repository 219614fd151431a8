// The CI-V send queue: the only way the page sends commands to the radio.
//
// In the program (`NATIVE` set) commands are posted as hexadecimal lines to
// /api/tx, all the commands of one event-loop turn in one request; the
// program paces them. In a plain browser they are written to the Web Serial
// port strictly one at a time; a write that does not complete in
// STALL_MS stalls the queue until that same write completes.

import { NATIVE, napi } from '../core/api';
import { log } from '../core/log';
import { S } from '../core/state';
import { setStatus } from '../core/status';
import { sleep } from '../core/timeout';
import { tr } from '../core/tr';
import { frameHex, frameLine } from './codec';

export interface CivOptions {
  /** Polling traffic: logged only in verbose mode; dropped first when the browser queue is busy. */
  quiet?: boolean;
  /** Destination address instead of `S.addr`. */
  addr?: number;
}

/** Browser queue limits: quiet commands are refused with QUIET_MAX items waiting, others with TX_MAX. */
export const QUIET_MAX = 3;
export const TX_MAX = 30;
export const STALL_MS = 1500;
export const WRITE_GAP_MS = 15;

export const STALL_TEXT = 'Porta ferma · controlla COM e radio';

/** Application-mode record: lines waiting to be posted and their result callbacks. */
export const NAT: {
  buf: string[];
  timer: ReturnType<typeof setTimeout> | null;
  waiters: Array<(ok: boolean) => void>;
} = { buf: [], timer: null, waiters: [] };

interface TxItem {
  frame: Uint8Array;
  quiet: boolean;
  resolve: (ok: boolean) => void;
}

/** Browser queue. */
export const txq: TxItem[] = [];
let pumping = false;

/** The writer is running or the queue holds something. */
export const txBusy = (): boolean => pumping || txq.length > 0;

/** FE FE to from body FD. */
export function civFrame(body: readonly number[], addr: number = S.addr): number[] {
  return [0xfe, 0xfe, addr & 0xff, S.ctrl, ...body, 0xfd];
}

const shouldLog = (quiet: boolean): boolean => !quiet || S.verbose;

/** Queues one command; resolves true once sent, false when not sent. */
export function civ(body: readonly number[], opts: CivOptions = {}): Promise<boolean> {
  const frame = civFrame(body, opts.addr ?? S.addr);
  const quiet = opts.quiet === true;
  return NATIVE ? appSend(frame, quiet) : serialSend(frame, quiet);
}

// ---- application ----

function appSend(frame: number[], quiet: boolean): Promise<boolean> {
  if (!S.connected) return Promise.resolve(false);
  NAT.buf.push(frameLine(frame));
  if (shouldLog(quiet)) log('tx', `TX ${frameHex(frame)}`);
  return new Promise((resolve) => {
    NAT.waiters.push(resolve);
    // The end of this event-loop turn: every command issued in it travels together.
    NAT.timer ??= setTimeout(() => void flushApp(), 0);
  });
}

async function flushApp(): Promise<void> {
  NAT.timer = null;
  const lines = NAT.buf.splice(0);
  const waiters = NAT.waiters.splice(0);
  let ok = true;
  if (lines.length) {
    const r = await napi('/api/tx', lines.join('\n'));
    ok = r.ok === true;
    if (!ok) log('err', tr('Invio al programma non riuscito: ') + String(r.error ?? ''));
  }
  for (const w of waiters) w(ok);
}

// ---- browser ----

function serialSend(frame: number[], quiet: boolean): Promise<boolean> {
  if (!S.writer) return Promise.resolve(false);
  if (quiet && (S.stalled || txq.length >= QUIET_MAX)) return Promise.resolve(false);
  if (!quiet && txq.length >= TX_MAX) return Promise.resolve(false);
  return new Promise((resolve) => {
    txq.push({ frame: Uint8Array.from(frame), quiet, resolve });
    void pump();
  });
}

type WriteOutcome = 'ok' | 'fail' | 'stall';

function settleWithin(p: Promise<void>, ms: number): Promise<WriteOutcome> {
  return new Promise((res) => {
    const timer = setTimeout(() => res('stall'), ms);
    p.then(
      () => {
        clearTimeout(timer);
        res('ok');
      },
      () => {
        clearTimeout(timer);
        res('fail');
      },
    );
  });
}

function onStalledWriteDone(p: Promise<void>, failed: boolean): void {
  if (S.stalledWrite !== p) return;
  S.stalled = false;
  S.stalledWrite = null;
  if (failed) log('err', tr('Scrittura seriale non riuscita'));
  else log('info', tr('La porta ha ripreso ad accettare dati'));
  void pump();
}

async function pump(): Promise<void> {
  if (pumping) return;
  pumping = true;
  try {
    while (txq.length && S.writer && !S.stalled) {
      const item = txq.shift() as TxItem;
      let write: Promise<void>;
      try {
        write = S.writer.write(item.frame);
      } catch (e) {
        write = Promise.reject(e);
      }
      const outcome = await settleWithin(write, STALL_MS);
      if (outcome === 'stall') {
        // Neither cancelled nor repeated: the queue waits for this very write.
        S.stalled = true;
        S.stalledWrite = write;
        write.then(
          () => onStalledWriteDone(write, false),
          () => onStalledWriteDone(write, true),
        );
        log('err', tr('La porta non accetta dati (scrittura ferma). Invio sospeso.'));
        setStatus('warn', tr(STALL_TEXT));
        item.resolve(false);
        break;
      }
      if (outcome === 'ok') {
        if (shouldLog(item.quiet)) log('tx', `TX ${frameHex(item.frame)}`);
        item.resolve(true);
      } else {
        log('err', tr('Scrittura seriale non riuscita'));
        item.resolve(false);
      }
      await sleep(WRITE_GAP_MS);
    }
  } finally {
    pumping = false;
  }
}

/** Waits until the browser queue is empty and idle, a stall occurs, or `ms` have passed. */
export async function flushTx(ms: number): Promise<void> {
  const end = Date.now() + ms;
  while (txBusy() && !S.stalled && Date.now() < end) await sleep(10);
}

/** Answers every queued command false and empties the queue. */
export function clearTx(): void {
  for (const item of txq.splice(0)) item.resolve(false);
}

/** Writes bytes to the serial port at once, bypassing the queue (power, unload). */
export function writeDirect(bytes: readonly number[]): Promise<void> {
  const w = S.writer;
  if (!w) return Promise.reject(new Error(tr('porta non aperta')));
  try {
    return w.write(Uint8Array.from(bytes));
  } catch (e) {
    return Promise.reject(e);
  }
}
