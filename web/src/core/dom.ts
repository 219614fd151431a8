// Small DOM helpers shared by the panel modules. Every lookup tolerates a
// missing element, so the logic runs the same with or without the page.

export const byId = <T extends HTMLElement = HTMLElement>(id: string): T | null =>
  typeof document === 'undefined' ? null : (document.getElementById(id) as T | null);

export const all = <T extends HTMLElement = HTMLElement>(sel: string, root: ParentNode | null = null): T[] =>
  typeof document === 'undefined' ? [] : [...(root ?? document).querySelectorAll<T>(sel)];

/** Lights a button (class "on", aria-pressed). */
export function setOn(el: Element | null, on: boolean): void {
  if (!el) return;
  el.classList.toggle('on', on);
  if (el instanceof HTMLButtonElement) el.setAttribute('aria-pressed', on ? 'true' : 'false');
}

export function setText(id: string, text: string): void {
  const el = byId(id);
  if (el && el.textContent !== text) el.textContent = text;
}

export function show(el: HTMLElement | null, visible: boolean): void {
  if (el) el.hidden = !visible;
}

/** Creates an element with a class and text. */
export function make<K extends keyof HTMLElementTagNameMap>(tag: K, cls = '', text = ''): HTMLElementTagNameMap[K] {
  const el = document.createElement(tag);
  if (cls) el.className = cls;
  if (text) el.textContent = text;
  return el;
}

/** The focus is where typing goes (text field, list, editable area, slider): keys are not ours. */
export function typingTarget(el: Element | null): boolean {
  if (!el) return false;
  if (el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement) return true;
  if (el instanceof HTMLInputElement) return !['button', 'submit', 'reset', 'checkbox', 'radio'].includes(el.type);
  return el instanceof HTMLElement && el.isContentEditable;
}
