// The executable's event stream (/api/events, server-sent events).
//
// Named events are handed to the handlers registered with onEvent(); the data
// is decoded as JSON when it is JSON and passed as text otherwise.
//
// Built in:
//   "status"  {"msg": text[, "error": true]}  -> a log line, "err" or "info"
//   "state"   {"connected": bool, "version": text, ...} -> merged into `state`
//   "hello"   ignored by the page, but recorded like every event (below).
//
// Every event received is recorded for tests and debugging: its name is added
// (once) to the space-separated attribute data-events of <body>, so
// `body[data-events~="hello"]` matches after the first "hello", and appended
// to window.KVN_DEBUG.events (the last DEBUG_MAX names).

import { log } from './log';
import { tr } from './tr';

export const EVENT_NAMES = ['hello', 'state', 'status', 'f'] as const;
export type EventName = (typeof EVENT_NAMES)[number];
export type EventHandler = (data: unknown, raw: string) => void;

export interface AppState {
  connected: boolean;
  version: string;
  [key: string]: unknown;
}

/** The latest "state" from the executable. */
export const state: AppState = { connected: false, version: '' };

export const DEBUG_MAX = 100;
/** First delay before reopening a stream the browser gave up on; doubles up to REOPEN_MAX_MS. */
export const REOPEN_MS = 2_000;
export const REOPEN_MAX_MS = 30_000;

const handlers = new Map<string, Set<EventHandler>>();

/** Calls `fn` for every event `name`. Returns a function that unregisters it. */
export function onEvent(name: EventName, fn: EventHandler): () => void {
  let set = handlers.get(name);
  if (!set) handlers.set(name, (set = new Set()));
  set.add(fn);
  return () => {
    set.delete(fn);
  };
}

function record(name: string): void {
  if (typeof window !== 'undefined') {
    const dbg = (window.KVN_DEBUG ??= { events: [] });
    dbg.events.push(name);
    if (dbg.events.length > DEBUG_MAX) dbg.events.splice(0, dbg.events.length - DEBUG_MAX);
  }
  if (typeof document !== 'undefined' && document.body) {
    const seen = (document.body.dataset.events ?? '').split(' ').filter(Boolean);
    if (!seen.includes(name)) document.body.dataset.events = [...seen, name].join(' ');
  }
}

/** Hands one event to its handlers; a handler that throws does not stop the others. */
export function dispatch(name: string, raw: string): void {
  let data: unknown = raw;
  try {
    data = JSON.parse(raw);
  } catch {
    // not JSON: handlers get the text
  }
  record(name);
  for (const fn of [...(handlers.get(name) ?? [])]) {
    try {
      fn(data, raw);
    } catch (e) {
      console.error(`[events] ${name}:`, e);
    }
  }
}

const asRecord = (d: unknown): Record<string, unknown> | null =>
  d !== null && typeof d === 'object' && !Array.isArray(d) ? (d as Record<string, unknown>) : null;

onEvent('status', (data) => {
  const o = asRecord(data);
  const msg = o ? o.msg : data;
  if (typeof msg !== 'string' || msg === '') return;
  log(o?.error === true ? 'err' : 'info', tr(msg));
});

onEvent('state', (data) => {
  const o = asRecord(data);
  if (!o) return;
  for (const [k, v] of Object.entries(o)) {
    if (k !== '__proto__' && k !== 'constructor' && k !== 'prototype') state[k] = v;
  }
});

/** What openEvents needs of an EventSource. */
export interface EventSourceLike {
  readonly readyState: number;
  addEventListener(type: string, fn: (ev: Event) => void): void;
  close(): void;
}

export interface EventStream {
  /** The source in use now (a new one after a reopen). */
  readonly source: EventSourceLike;
  close(): void;
}

const CLOSED = 2;

/**
 * Opens /api/events with the token. The browser reconnects by itself after a
 * dropped connection; if it gives up (the stream was refused), the stream is
 * reopened here after a growing delay.
 */
export function openEvents(
  token: string,
  make: (url: string) => EventSourceLike = (url) => new EventSource(url),
): EventStream {
  const url = `/api/events?t=${encodeURIComponent(token)}`;
  let closed = false;
  let lost = false;
  let delay = REOPEN_MS;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let source: EventSourceLike;

  const open = (): void => {
    const es = make(url);
    source = es;
    for (const name of EVENT_NAMES) {
      es.addEventListener(name, (ev) => dispatch(name, String((ev as MessageEvent).data ?? '')));
    }
    es.addEventListener('open', () => {
      delay = REOPEN_MS;
      if (lost) {
        lost = false;
        log('info', tr('Collegamento col programma ripristinato'));
      }
    });
    es.addEventListener('error', () => {
      if (!lost) {
        lost = true;
        log('warn', tr('Collegamento col programma interrotto, nuovo tentativo in corso'));
      }
      if (es.readyState === CLOSED && !closed && source === es) {
        clearTimeout(timer);
        timer = setTimeout(() => {
          if (!closed) open();
        }, delay);
        delay = Math.min(delay * 2, REOPEN_MAX_MS);
      }
    });
  };
  open();

  return {
    get source() {
      return source;
    },
    close() {
      closed = true;
      clearTimeout(timer);
      source.close();
    },
  };
}
