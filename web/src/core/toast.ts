// Short notices stacked in a corner; each goes away by itself or on a click.

export type ToastKind = 'info' | 'warn' | 'err';

export const TOAST_MS = 4500;
/** More than this many at once: the oldest goes. */
export const TOAST_MAX = 5;

function stack(): HTMLElement {
  let el = document.getElementById('toasts');
  if (!el) {
    el = document.createElement('div');
    el.id = 'toasts';
    el.className = 'toasts';
    document.body.append(el);
  }
  return el;
}

/** Shows `text` (already translated). Returns the element. */
export function toast(text: string, kind: ToastKind = 'info', ms: number = TOAST_MS): HTMLElement {
  const k: ToastKind = kind === 'warn' || kind === 'err' ? kind : 'info';
  const box = stack();
  const el = document.createElement('div');
  el.className = `toast k-${k}`;
  el.setAttribute('role', k === 'err' ? 'alert' : 'status');
  el.textContent = text;

  let timer: ReturnType<typeof setTimeout> | undefined;
  const close = (): void => {
    clearTimeout(timer);
    el.remove();
  };
  el.addEventListener('click', close);
  timer = setTimeout(close, ms);

  box.append(el);
  while (box.childElementCount > TOAST_MAX) (box.firstElementChild as HTMLElement | null)?.click();
  return el;
}
