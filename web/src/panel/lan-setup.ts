// The network radio's address and credentials, next to the port choice: the
// fields show while "🌐 Rete" is chosen and are saved in `SET.lan` as typed.

import { byId, show } from '../core/dom';
import { SET, saveSet } from '../core/settings';
import { tr } from '../core/tr';

export const LAN_DEFAULT_PORT = 50001;

type Field = 'host' | 'port' | 'user' | 'pass';

const input = (f: Field): HTMLInputElement | null => byId<HTMLInputElement>(`lan-${f}`);

/** A typed control port, or the default when it is not one (1..65533: the stream ports follow it). */
export function lanPort(text: string): number {
  const n = Number(text.trim());
  return Number.isInteger(n) && n >= 1 && n <= 65533 ? n : LAN_DEFAULT_PORT;
}

/** Shows the fields while the network link is chosen; fills them from `SET.lan`. */
export function renderLanSetup(): void {
  const chosen = byId<HTMLSelectElement>('port')?.value === 'LAN';
  show(byId('lan-setup'), chosen);
  for (const f of ['host', 'user', 'pass'] as const) {
    const el = input(f);
    if (el && document.activeElement !== el) el.value = SET.lan[f];
  }
  const port = input('port');
  if (port && document.activeElement !== port) port.value = String(SET.lan.port || LAN_DEFAULT_PORT);
}

function save(f: Field): void {
  const el = input(f);
  if (!el) return;
  if (f === 'port') SET.lan.port = lanPort(el.value);
  else SET.lan[f] = f === 'host' ? el.value.trim() : el.value;
  saveSet();
  if (f === 'host') {
    // The port list names the radio by its address.
    const opt = byId<HTMLSelectElement>('port')?.querySelector<HTMLOptionElement>('option[value="LAN"]');
    if (opt) opt.textContent = `${tr('🌐 Rete: ')}${SET.lan.host || tr('configura in Impostazioni')}`;
  }
}

export function initLanSetup(): void {
  for (const f of ['host', 'port', 'user', 'pass'] as const) input(f)?.addEventListener('change', () => save(f));
  input('port')?.addEventListener('blur', () => renderLanSetup());
  byId('port')?.addEventListener('change', renderLanSetup);
  renderLanSetup();
}
