// "Pulisci", "Copia", "Salva .txt" and "Ingrandisci": they act on the active
// decoder tab's terminals and tables.

import { byId, make } from '../core/dom';
import { S } from '../core/state';
import { toast } from '../core/toast';
import { tr } from '../core/tr';
import { clearFtxTab } from '../ftx/tabs';
import { modeName } from '../panel/radios';
import { AUD } from './audio-state';
import { decHooks } from './dec-hooks';
import { DEC_TABS, type DecKey } from './dec-table';
import { download, saveHeader, utcStamp } from './stamp';

const activePane = (): HTMLElement | null => byId(`pane-${AUD.decoder}`);

/** The terminals and tables of the active tab, in page order. */
const blocks = (pane: HTMLElement | null): HTMLElement[] => (pane ? [...pane.querySelectorAll<HTMLElement>('.term, table')] : []);

/** Rows of a table with cells joined by tabs; a terminal's text as it stands. */
export function blockText(el: HTMLElement): string {
  if (el instanceof HTMLTableElement)
    return [...el.rows].map((r) => [...r.cells].map((c) => (c.textContent ?? '').trim()).join('\t')).join('\n');
  return el.textContent ?? '';
}

export function clearTab(key: DecKey = AUD.decoder): void {
  for (const b of blocks(byId(`pane-${key}`))) {
    if (b instanceof HTMLTableElement) for (const body of b.tBodies) body.replaceChildren();
    else b.textContent = '';
  }
  if (key === 'cw') decHooks.cwClear();
  if (key === 'hell') decHooks.hellClear();
  if (key === 'ft8' || key === 'wspr') clearFtxTab(key);
}

export async function copyTab(): Promise<void> {
  const text = blocks(activePane()).map(blockText).join('\n\n---\n\n');
  try {
    await navigator.clipboard.writeText(text);
    toast(tr('Testo copiato'));
  } catch {
    toast(tr('Copia non riuscita'), 'warn');
  }
}

export function saveTab(now: Date = new Date()): void {
  const key = AUD.decoder;
  const file = DEC_TABS.find((t) => t.key === key)?.file ?? key.toUpperCase();
  const pane = activePane();
  if (key === 'hell') {
    const canvas = pane?.querySelector('canvas');
    canvas?.toBlob((b) => {
      if (b) download(b, `HELL_${utcStamp(now)}.png`);
    });
    return;
  }
  const body = blocks(pane).map(blockText).join('\n\n--- Traduzione in italiano ---\n\n');
  const text = `${saveHeader(file, S.freq, modeName(S.mode), S.data, now)}\n\n${body}`;
  download(new Blob([text], { type: 'text/plain;charset=utf-8' }), `IC7300_${file}_${utcStamp(now)}.txt`);
}

/** Shows the first terminal (a table's whole block, the voice split view) full-window. */
export function zoomTab(): void {
  const pane = activePane();
  const first = pane?.querySelector<HTMLElement>('[data-zoom]') ?? blocks(pane)[0];
  if (!first) return;
  const target = first instanceof HTMLTableElement ? (first.parentElement ?? first) : first;
  if (target.classList.contains('dec-zoomed')) return;
  const close = make('button', 'btn dec-zoom-close', tr('Chiudi ✕'));
  close.type = 'button';
  close.addEventListener('click', () => {
    target.classList.remove('dec-zoomed');
    close.remove();
  });
  target.classList.add('dec-zoomed');
  document.body.append(close);
}

export function initDecButtons(): void {
  byId('dec-clear')?.addEventListener('click', () => clearTab());
  byId('dec-copy')?.addEventListener('click', () => void copyTab());
  byId('dec-save')?.addEventListener('click', () => saveTab());
  byId('dec-zoom')?.addEventListener('click', zoomTab);
}
