// The FT8 · FT4 and WSPR tabs: protocol menu, slot timer, tables and map.
// The decoder host opens, closes and clears them.

import { byId } from '../core/dom';
import type { SlotKind } from './protocol';
import { drawQth, mapClear, mapMarkers, mapView, useMap } from './map';
import { pskReports } from './psk-queue';
import { lastSlotReply, onSlotResult, sendSlot } from './results';
import { SLOT, slotInit, slotSetKind, slotStart, slotStop } from './slot';
import { tableCells } from './table';

export type FtxTab = 'ft8' | 'wspr';

let open: FtxTab | null = null;

const protoMenu = (): HTMLSelectElement | null => byId<HTMLSelectElement>('ft8-proto');
const ftKind = (): SlotKind => (protoMenu()?.value === 'ft4' ? 'ft4' : 'ft8');
const rowsOf = (tab: FtxTab): HTMLTableSectionElement | null => byId<HTMLTableSectionElement>(`${tab}-rows`);

export function initFtxTabs(): void {
  slotInit({ post: sendSlot });
  protoMenu()?.addEventListener('change', () => {
    if (open === 'ft8') slotSetKind(ftKind());
  });
  const dbg = (window.KVN_DEBUG ??= { events: [] });
  dbg.ftx = {
    get rows() {
      return { ft8: tableCells(rowsOf('ft8')), wspr: tableCells(rowsOf('wspr')) };
    },
    get lastReply() {
      return lastSlotReply();
    },
    get reports() {
      return pskReports();
    },
    get markers() {
      return mapMarkers();
    },
    get map() {
      return mapView();
    },
    get slot() {
      const { kind, next, busy, skipped, id, total, lastMs } = SLOT;
      return { kind, next, busy, skipped, id, total, lastMs };
    },
    reply: (r) => onSlotResult(r as Parameters<typeof onSlotResult>[0]),
  };
}

/** The tab was opened: start its slot timer and show its map. */
export function openFtxTab(tab: FtxTab): void {
  open = tab;
  slotStart(tab === 'wspr' ? 'wspr' : ftKind());
  void useMap(tab).then(drawQth);
}

/** The tab was left: stop its slot timer. */
export function closeFtxTab(tab: FtxTab): void {
  if (open !== tab) return;
  open = null;
  slotStop();
}

/** "Pulisci": empty the table and the tab's map layer. */
export function clearFtxTab(tab: FtxTab): void {
  rowsOf(tab)?.replaceChildren();
  mapClear(tab);
}
