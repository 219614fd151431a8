// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from 'vitest';
import { LOG_MAX, clearLog, initLog, log, type LogKind } from '../src/core/log';

let panel: HTMLElement;

beforeEach(() => {
  document.body.innerHTML = '<div id="log"></div>';
  panel = document.getElementById('log') as HTMLElement;
  initLog(panel);
});

const lines = (): HTMLElement[] => [...panel.children] as HTMLElement[];

describe('log panel', () => {
  it.each<LogKind>(['rx', 'tx', 'info', 'warn', 'err'])('a %s line begins with the UTC time in brackets, and has its kind', (kind) => {
    log(kind, `messaggio ${kind}`, new Date(Date.UTC(2024, 0, 2, 7, 5, 9)));
    const [line] = lines();
    expect(line?.classList.contains(`k-${kind}`)).toBe(true);
    expect(line?.textContent).toBe(`[07:05:09] messaggio ${kind}`);
    expect(line?.querySelector('.m')?.textContent).toBe(`messaggio ${kind}`);
  });

  it('shows markup as text', () => {
    log('rx', '<img src=x onerror=alert(1)>');
    expect(panel.querySelector('img')).toBeNull();
    expect(lines()[0]?.querySelector('.m')?.textContent).toBe('<img src=x onerror=alert(1)>');
  });

  it('treats an unknown kind as info', () => {
    log('bogus' as LogKind, 'x');
    expect(lines()[0]?.className).toBe('ln k-info');
  });

  it(`keeps the newest ${LOG_MAX} lines`, () => {
    const total = LOG_MAX + 25;
    for (let i = 0; i < total; i++) log(i % 2 ? 'rx' : 'tx', `riga ${i}`);
    const all = lines();
    expect(all).toHaveLength(LOG_MAX);
    expect(all[0]?.querySelector('.m')?.textContent).toBe(`riga ${total - LOG_MAX}`);
    expect(all.at(-1)?.querySelector('.m')?.textContent).toBe(`riga ${total - 1}`);
  });

  it('clears', () => {
    log('info', 'a');
    log('info', 'b');
    clearLog();
    expect(lines()).toHaveLength(0);
  });
});
