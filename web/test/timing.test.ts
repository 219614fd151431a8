import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { throttle } from '../src/core/throttle';
import { withTimeout } from '../src/core/timeout';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('withTimeout', () => {
  it('gives the promise its own result when it comes first, and clears its timer', async () => {
    await expect(withTimeout(Promise.resolve(7), 100, 'x')).resolves.toBe(7);
    await expect(withTimeout(Promise.reject(new Error('no')), 100, 'x')).rejects.toThrow('no');
    expect(vi.getTimerCount()).toBe(0);
  });

  it('rejects with "timeout <what>" when time runs out first', async () => {
    const p = withTimeout(new Promise(() => undefined), 5000, 'apertura');
    const check = expect(p).rejects.toThrow(/^timeout apertura$/);
    await vi.advanceTimersByTimeAsync(5000);
    await check;
  });
});

describe('throttle', () => {
  it('runs the first call at once, then at most once per window, and always the last one', () => {
    const ran: number[] = [];
    const call = (v: number) => throttle('k', () => ran.push(v), 70);
    call(1);
    expect(ran).toEqual([1]);
    for (let v = 2; v <= 9; v++) {
      vi.advanceTimersByTime(10);
      call(v);
    }
    // t=80: one run at t=70 with the value at that time (7); 8 and 9 wait for t=140.
    expect(ran).toEqual([1, 7]);
    vi.advanceTimersByTime(100);
    expect(ran).toEqual([1, 7, 9]);
    vi.advanceTimersByTime(1000);
    call(10);
    expect(ran).toEqual([1, 7, 9, 10]);
  });

  it('keeps keys apart', () => {
    const ran: string[] = [];
    throttle('a', () => ran.push('a1'), 70);
    throttle('b', () => ran.push('b1'), 70);
    throttle('a', () => ran.push('a2'), 70);
    expect(ran).toEqual(['a1', 'b1']);
    vi.advanceTimersByTime(70);
    expect(ran).toEqual(['a1', 'b1', 'a2']);
  });
});
