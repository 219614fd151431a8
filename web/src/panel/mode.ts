// Mode, filter and DATA: buttons, display, and `setMode` / `tuneTo` for
// every feature that moves the radio.

import { all, byId, make, setOn, setText } from '../core/dom';
import { S } from '../core/state';
import { toast } from '../core/toast';
import { tr } from '../core/tr';
import { civ } from './civ';
import { setFreq } from './freq';
import { DATA_OK, MODES, modeName } from './radios';

const dataCmd = (on: boolean, filter: number): number[] => (on ? [0x1a, 0x06, 0x01, filter] : [0x1a, 0x06, 0x00, 0x00]);

/** Sets the mode and, where valid, the DATA sub-mode; each command waits for the one before. */
export async function setMode(code: number, data = false): Promise<void> {
  S.mode = code;
  const dataOk = DATA_OK.includes(code);
  S.data = dataOk && data;
  renderMode();
  await civ([0x06, code, S.filter]);
  if (dataOk) await civ(dataCmd(data, S.filter));
}

/** DATA on or off; refused with a notice outside LSB, USB, AM and FM. */
export async function setData(on: boolean): Promise<void> {
  if (!DATA_OK.includes(S.mode)) {
    toast(tr('Il DATA è disponibile solo in LSB, USB, AM e FM'), 'warn');
    return;
  }
  S.data = on;
  renderMode();
  await civ(dataCmd(on, S.filter));
}

/** IF filter 1..3 (kept with DATA when it is on). */
export async function setFilter(n: number): Promise<void> {
  S.filter = n;
  renderMode();
  await civ([0x06, S.mode, n]);
  if (S.data) await civ([0x1a, 0x06, 0x01, n]);
}

/** Tunes at once and, when a mode is given, sets it: the entry point for presets, memories, schedules, decoders. */
export async function tuneTo(hz: number, mode?: number, data = false): Promise<void> {
  await setFreq(hz, true);
  if (mode !== undefined) await setMode(mode, data);
}

/** Draws the mode buttons, filter buttons, DATA button and the mode in the display. */
export function renderMode(): void {
  for (const b of all('[data-mode]')) setOn(b, Number(b.dataset.mode) === S.mode);
  for (const b of all('[data-fil]')) setOn(b, Number(b.dataset.fil) === S.filter);
  const dataBtn = byId('data-btn');
  if (dataBtn) {
    dataBtn.textContent = S.data ? tr('DATA ON') : tr('DATA OFF');
    setOn(dataBtn, S.data);
  }
  setText('d-mode', modeName(S.mode) + (S.data ? '-D' : ''));
  setText('d-fil', `FIL${S.filter}`);
}

export function initMode(): void {
  const box = byId('modes');
  if (box) {
    box.replaceChildren(
      ...MODES.map((m) => {
        const b = make('button', 'btn tgl', m.name);
        b.type = 'button';
        b.dataset.mode = String(m.code);
        b.dataset.civ = '';
        b.addEventListener('click', () => void setMode(m.code, S.data && DATA_OK.includes(m.code)));
        return b;
      }),
    );
  }
  for (const b of all('[data-fil]')) b.addEventListener('click', () => void setFilter(Number(b.dataset.fil)));
  byId('data-btn')?.addEventListener('click', () => void setData(!S.data));
  renderMode();
}
