// The diagnostic log: one line per message, "[HH:MM:SS] " in UTC first,
// colour by kind, newest at the bottom, at most LOG_MAX lines.

import { formatUtc } from './clock';

export type LogKind = 'rx' | 'tx' | 'info' | 'warn' | 'err';

export const LOG_KINDS: readonly LogKind[] = ['rx', 'tx', 'info', 'warn', 'err'];
export const LOG_MAX = 400;

let panel: HTMLElement | null = null;

/** Uses `el` as the log panel (by default the element #log, looked up on first use). */
export function initLog(el: HTMLElement | null): void {
  panel = el;
}

function target(): HTMLElement | null {
  if ((!panel || !panel.isConnected) && typeof document !== 'undefined') panel = document.getElementById('log');
  return panel;
}

/** "[HH:MM:SS]" in UTC. */
export const logStamp = (d: Date): string => `[${formatUtc(d).slice(0, 8)}]`;

/** Adds a line. The text is shown as plain text, never as markup. */
export function log(kind: LogKind, text: string, now: Date = new Date()): void {
  const k: LogKind = LOG_KINDS.includes(kind) ? kind : 'info';
  const el = target();
  if (!el) {
    (k === 'err' ? console.error : k === 'warn' ? console.warn : console.log)(`[${k}] ${text}`);
    return;
  }
  // Follow the newest line only when the reader is already at the bottom.
  const atBottom = el.scrollHeight - el.scrollTop - el.clientHeight < 24;

  const line = document.createElement('div');
  line.className = `ln k-${k}`;
  line.dataset.kind = k;
  const time = document.createElement('span');
  time.className = 't';
  time.textContent = logStamp(now);
  const msg = document.createElement('span');
  msg.className = 'm';
  msg.textContent = text;
  line.append(time, ' ', msg);
  el.append(line);

  while (el.childElementCount > LOG_MAX) el.firstElementChild?.remove();
  if (atBottom) el.scrollTop = el.scrollHeight;
}

/** Removes every line. */
export function clearLog(): void {
  target()?.replaceChildren();
}
