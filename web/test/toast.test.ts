// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TOAST_MAX, TOAST_MS, toast } from '../src/core/toast';

const shown = (): string[] => [...document.querySelectorAll('#toasts .toast')].map((e) => e.textContent ?? '');

describe('toast', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    document.body.innerHTML = '';
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it.each([
    { kind: 'info', cls: 'k-info', role: 'status' },
    { kind: 'warn', cls: 'k-warn', role: 'status' },
    { kind: 'err', cls: 'k-err', role: 'alert' },
    { kind: 'nonsense', cls: 'k-info', role: 'status' },
  ] as const)('$kind goes away by itself', ({ kind, cls, role }) => {
    const el = toast('Porta aperta', kind as 'info');
    expect(el.classList.contains(cls)).toBe(true);
    expect(el.getAttribute('role')).toBe(role);
    expect(shown()).toEqual(['Porta aperta']);
    vi.advanceTimersByTime(TOAST_MS - 1);
    expect(shown()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(shown()).toHaveLength(0);
  });

  it('goes away on a click, leaving the others', () => {
    const a = toast('uno');
    toast('due', 'warn');
    a.click();
    expect(shown()).toEqual(['due']);
  });

  it(`stacks at most ${TOAST_MAX}, dropping the oldest`, () => {
    for (let i = 0; i < TOAST_MAX + 2; i++) toast(`n${i}`);
    expect(shown()).toEqual(Array.from({ length: TOAST_MAX }, (_, i) => `n${i + 2}`));
  });
});
