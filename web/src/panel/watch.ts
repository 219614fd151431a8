// Whether the radio still answers, shown in the status pill once a second.

import { NATIVE } from '../core/api';
import { S } from '../core/state';
import { type StatusKind, setStatus } from '../core/status';
import { tr } from '../core/tr';
import { STALL_TEXT } from './civ';
import { SILENT_MS } from './poll';

export const WATCH_MS = 1000;

/** The pill for a link that is up. */
export function linkPill(now: number = Date.now()): [StatusKind, string] {
  if (!NATIVE && S.sendOnly) return S.stalled ? ['warn', STALL_TEXT] : ['on', 'Connesso · solo invio'];
  if (S.stalled) return ['warn', STALL_TEXT];
  if (S.lastRx && now - S.lastRx <= SILENT_MS) return ['on', 'Connesso'];
  if (S.lastRx) return ['warn', 'Connesso · la radio ha smesso di rispondere'];
  return ['warn', 'Connesso · solo invio (nessuna risposta)'];
}

let timer: ReturnType<typeof setInterval> | undefined;

export function watchTick(): void {
  // While a browser link still looks for the radio, the pill says so itself.
  if (!S.connected || S.connecting || S.disconnecting || !S.addrConfirmed) return;
  const [kind, text] = linkPill();
  setStatus(kind, tr(text));
}

export function startWatch(): void {
  clearInterval(timer);
  timer = setInterval(watchTick, WATCH_MS);
}
