// Thinning of fast inputs (sliders) before they reach the radio.

interface Slot {
  last: number;
  timer: ReturnType<typeof setTimeout> | undefined;
  fn: () => void;
}

const slots = new Map<string, Slot>();

/**
 * Runs `fn` at most once per `ms` for each key: a call at least `ms` after
 * the last run goes at once; an earlier one replaces the function waiting to
 * run and, if nothing is scheduled, schedules it for `ms` after the last run.
 * So the first change goes out at once and the last one always goes out.
 */
export function throttle(key: string, fn: () => void, ms: number): void {
  const now = Date.now();
  let slot = slots.get(key);
  if (!slot) slots.set(key, (slot = { last: -Infinity, timer: undefined, fn }));
  slot.fn = fn;
  const s = slot;
  if (now - s.last >= ms && s.timer === undefined) {
    s.last = now;
    fn();
    return;
  }
  if (s.timer !== undefined) return;
  s.timer = setTimeout(() => {
    s.timer = undefined;
    s.last = Date.now();
    s.fn();
  }, Math.max(0, s.last + ms - now));
}
