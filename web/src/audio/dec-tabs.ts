// The decoder tabs and the tab groups' switching: buttons, panes, the
// decoder of the chosen tab and the hint under the tabs.

import { all, byId, make, setOn } from '../core/dom';
import { tr } from '../core/tr';
import { closeFtxTab, openFtxTab } from '../ftx/tabs';
import { slotReset } from '../ftx/slot';
import { AUD } from './audio-state';
import { decHooks } from './dec-hooks';
import { DEC_TABS, isDecKey, type DecKey } from './dec-table';
import { createDecoder } from './decoders';
import { fitCanvases } from './draw';
import { renderAudioUi } from './ui';

export const NOT_YET = 'Decoder non ancora disponibile in questa versione.';

const isFtx = (k: DecKey): k is 'ft8' | 'wspr' => k === 'ft8' || k === 'wspr';

function buildPane(key: DecKey): HTMLElement {
  const pane = make('div', 'tab-pane dec-pane');
  pane.id = `pane-${key}`;
  pane.dataset.group = 'dec';
  pane.dataset.pane = key;
  pane.hidden = true;
  if (key === 'rtty' || key === 'psk') {
    const led = make('span', 'dec-led');
    led.dataset.sig = '';
    led.dataset.tr = 'Segnale';
    led.textContent = tr('Segnale');
    pane.append(led);
  }
  if (key === 'olivia') {
    const q = make('span', 'dec-quality', '—');
    q.dataset.quality = '';
    pane.append(q);
  }
  const term = make('div', 'term');
  term.dataset.term = key;
  term.setAttribute('role', 'log');
  const note = make('p', 'note');
  note.dataset.tr = NOT_YET;
  note.textContent = tr(NOT_YET);
  pane.append(term, note);
  return pane;
}

/** The tab buttons and a pane for each tab (the FT8 and WSPR panes exist already). */
export function buildDecTabs(): void {
  const tabs = byId('dec-tabs');
  const panes = byId('dec-panes');
  if (!tabs || !panes) return;
  tabs.replaceChildren(
    ...DEC_TABS.map((t) => {
      const b = make('button', 'tab');
      b.type = 'button';
      b.setAttribute('role', 'tab');
      b.dataset.tab = t.key;
      b.dataset.tr = t.label;
      b.textContent = tr(t.label);
      return b;
    }),
  );
  for (const t of DEC_TABS) panes.append(byId(`pane-${t.key}`) ?? buildPane(t.key));
}

function showTab(group: string, tab: string): void {
  for (const b of all(`.tabs[data-group="${group}"] .tab`)) setOn(b, b.dataset.tab === tab);
  for (const p of all(`.tab-pane[data-group="${group}"]`)) p.hidden = p.dataset.pane !== tab;
}

/** Switches a tab group ("dec" or "spec"). */
export function selectTab(group: string, tab: string): void {
  showTab(group, tab);
  if (group === 'spec') {
    requestAnimationFrame(fitCanvases);
    return;
  }
  if (group !== 'dec' || !isDecKey(tab)) return;
  const prev = AUD.decoder;
  if (tab !== 'voice') decHooks.stopVoice();
  if (isFtx(prev) && prev !== tab) closeFtxTab(prev);
  AUD.decoder = tab;
  createDecoder(tab);
  renderAudioUi();
  if (isFtx(tab)) {
    slotReset();
    openFtxTab(tab);
  }
  if (tab === 'chat') decHooks.redrawChat();
  if (tab === 'voice') decHooks.startVoice();
}

export function initTabs(): void {
  buildDecTabs();
  for (const group of ['dec', 'spec']) {
    const bar = document.querySelector<HTMLElement>(`.tabs[data-group="${group}"]`);
    if (!bar) continue;
    bar.addEventListener('click', (ev) => {
      const b = (ev.target as Element | null)?.closest<HTMLElement>('.tab');
      const tab = b?.dataset.tab;
      if (tab && !b.classList.contains('on')) selectTab(group, tab);
    });
  }
  selectTab('dec', AUD.decoder);
}
