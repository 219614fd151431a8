import { afterEach, describe, expect, it, vi } from 'vitest';
import { formatUtc, startClock } from '../src/core/clock';

describe('UTC clock', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it.each([
    ['2024-03-05T00:00:00.000Z', '00:00:00 UTC'],
    ['2024-03-05T09:08:07.999Z', '09:08:07 UTC'],
    ['2024-12-31T23:59:59.500+02:00', '21:59:59 UTC'],
  ])('%s -> %s', (iso, text) => {
    expect(formatUtc(new Date(iso))).toBe(text);
  });

  it('redraws every second until stopped', async () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2024-03-05T12:00:00.400Z'));
    const el = { textContent: '' } as HTMLElement;
    const stop = startClock(el);
    expect(el.textContent).toBe('12:00:00 UTC');
    await vi.advanceTimersByTimeAsync(700);
    expect(el.textContent).toBe('12:00:01 UTC');
    await vi.advanceTimersByTimeAsync(2000);
    expect(el.textContent).toBe('12:00:03 UTC');
    stop();
    await vi.advanceTimersByTimeAsync(5000);
    expect(el.textContent).toBe('12:00:03 UTC');
  });
});
