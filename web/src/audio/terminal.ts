// The decoders' text terminals: a time stamp starts a line after a pause,
// the text is capped, and the view follows the end.

export const TERM_GAP_MS = 8000;
export const TERM_MAX = 40000;
export const TERM_KEEP = 32000;

const lastWrite = new WeakMap<HTMLElement, number>();

const pad = (n: number): string => String(n).padStart(2, '0');
const stamp = (d: Date): string => `[${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}:${pad(d.getUTCSeconds())}] `;

/** Appends `text`; "[HH:MM:SS] " (UTC) first when the terminal is empty or silent for more than 8 s. */
export function termWrite(el: HTMLElement, text: string, now: Date = new Date()): void {
  let cur = el.textContent ?? '';
  const last = lastWrite.get(el);
  const stale = cur === '' || last === undefined || now.getTime() - last > TERM_GAP_MS;
  if (stale && text !== '\n') {
    if (cur !== '' && !cur.endsWith('\n')) cur += '\n';
    cur += stamp(now);
  }
  cur += text;
  if (cur.length > TERM_MAX) cur = cur.slice(-TERM_KEEP);
  el.textContent = cur;
  lastWrite.set(el, now.getTime());
  el.scrollTop = el.scrollHeight;
}
