// The UTC clock in the header.

const pad = (n: number): string => String(n).padStart(2, '0');

/** "HH:MM:SS UTC" */
export function formatUtc(d: Date): string {
  return `${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}:${pad(d.getUTCSeconds())} UTC`;
}

/** "HH:MM:SS" in local time. */
export function formatLocal(d: Date): string {
  return `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

/**
 * Draws the clock now and again at the start of every second.
 * Returns a function that stops it.
 */
export function startClock(el: HTMLElement, now: () => Date = () => new Date()): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let stopped = false;
  const tick = (): void => {
    if (stopped) return;
    const d = now();
    el.textContent = formatUtc(d);
    timer = setTimeout(tick, 1000 - (d.getTime() % 1000) + 5);
  };
  tick();
  return () => {
    stopped = true;
    clearTimeout(timer);
  };
}
