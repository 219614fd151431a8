// The decode tables of the FT8 and WSPR tabs: newest period on top, at most
// TABLE_MAX rows, a click on a located row centres the map there.

import type { LatLon } from './locator';
import type { TableRow } from './rows';

export const TABLE_MAX = 400;

/**
 * Puts `rows` on top of the table body (under `separator`, when given) and
 * drops the oldest rows beyond TABLE_MAX.
 */
export function prependRows(body: HTMLTableSectionElement, rows: readonly TableRow[], separator: string | null, onPick: (at: LatLon) => void): void {
  const frag = document.createDocumentFragment();
  const width = body.closest('table')?.querySelectorAll('thead th').length || 1;
  if (separator !== null) {
    const tr = document.createElement('tr');
    tr.className = 'sep';
    const td = document.createElement('td');
    td.colSpan = width;
    td.textContent = separator;
    tr.append(td);
    frag.append(tr);
  }
  for (const row of rows) {
    const tr = document.createElement('tr');
    if (row.classes.length) tr.className = row.classes.join(' ');
    for (const text of row.cells) {
      const td = document.createElement('td');
      td.textContent = text;
      tr.append(td);
    }
    const at = row.at;
    if (at) {
      tr.classList.add('pick');
      tr.addEventListener('click', () => onPick(at));
    }
    frag.append(tr);
  }
  body.prepend(frag);
  while (body.childElementCount > TABLE_MAX) body.lastElementChild?.remove();
}

/** The rows' texts, cell by cell, top first. */
export function tableCells(body: HTMLTableSectionElement | null): string[][] {
  return body ? [...body.children].map((r) => [...r.children].map((c) => c.textContent ?? '')) : [];
}
