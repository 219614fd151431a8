// Loads the page's own markup into happy-dom and fresh copies of the modules.

import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { vi } from 'vitest';

const TEMPLATE = readFileSync(resolve(import.meta.dirname, '../../src/index.html'), 'utf8');

/** The body of the page template, without the script marker. */
export function loadMarkup(): void {
  const body = TEMPLATE.slice(TEMPLATE.indexOf('<body>') + 6, TEMPLATE.indexOf('</body>')).replace('<!--KVN:SCRIPT-->', '');
  document.body.innerHTML = body;
}

export const NATIVE_INFO: Ic7Native = { token: 'feedc0defeedc0defeedc0defeedc0de', version: '1.8.3', port: 7300 };

/** Fresh modules, as in the program (`native`) or in a plain browser, over local storage holding `stored`. */
export async function freshModules(native: boolean, stored: Record<string, unknown> = {}) {
  vi.resetModules();
  if (native) window.IC7_NATIVE = { ...NATIVE_INFO };
  else delete window.IC7_NATIVE;
  localStorage.clear();
  for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, JSON.stringify(v));
  const [state, settings, civ, rx, panel, link, poll] = await Promise.all([
    import('../../src/core/state'),
    import('../../src/core/settings'),
    import('../../src/panel/civ'),
    import('../../src/panel/rx'),
    import('../../src/panel/panel'),
    import('../../src/panel/link'),
    import('../../src/panel/poll'),
  ]);
  return { S: state.S, SET: settings.SET, civ, rx, panel, link, poll };
}

/** Texts of the log lines, with their kinds. */
export const logLines = (): Array<[string, string]> =>
  [...document.querySelectorAll<HTMLElement>('#log .ln')].map((l) => [l.dataset.kind ?? '', l.querySelector('.m')?.textContent ?? '']);

export const logTexts = (): string[] => logLines().map(([, t]) => t);

export const toasts = (): string[] => [...document.querySelectorAll('#toasts .toast')].map((t) => t.textContent ?? '');

export const pill = (): { cls: string; text: string } => {
  const el = document.getElementById('status');
  return { cls: el?.className ?? '', text: el?.querySelector('.txt')?.textContent ?? '' };
};

export const hexOf = (frame: readonly number[]): string =>
  frame.map((b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' ');
