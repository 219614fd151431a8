// RIT and ΔTX: the two switches and the shared offset.

import { byId, setOn } from '../core/dom';
import { S } from '../core/state';
import { throttle } from '../core/throttle';
import { civ } from './civ';
import { ritEnc } from './codec';

export const RIT_THROTTLE_MS = 80;
export const RIT_BUSY_MS = 900;
export const RIT_MAX = 1200;

export const ritText = (hz: number): string => `${hz > 0 ? '+' : ''}${hz} Hz`;

export function renderRit(): void {
  setOn(byId('rit'), S.ritOn);
  setOn(byId('xit'), S.xitOn);
  const slider = byId<HTMLInputElement>('rit-off');
  if (slider && Date.now() - S.ritBusy >= RIT_BUSY_MS) slider.value = String(S.rit);
  const out = byId('rit-val');
  if (out) out.textContent = ritText(S.rit);
}

export async function toggleRit(): Promise<void> {
  S.ritOn = !S.ritOn;
  renderRit();
  await civ([0x21, 0x01, S.ritOn ? 0x01 : 0x00]);
}

export async function toggleXit(): Promise<void> {
  S.xitOn = !S.xitOn;
  renderRit();
  await civ([0x21, 0x02, S.xitOn ? 0x01 : 0x00]);
}

/** A move of the offset slider. */
export function setRitOffset(hz: number): void {
  S.ritBusy = Date.now();
  S.rit = Math.max(-RIT_MAX, Math.min(RIT_MAX, Math.round(hz)));
  const out = byId('rit-val');
  if (out) out.textContent = ritText(S.rit);
  throttle('rit', () => void civ([0x21, 0x00, ...ritEnc(S.rit)]), RIT_THROTTLE_MS);
}

export async function zeroRit(): Promise<void> {
  S.rit = 0;
  S.ritBusy = 0;
  renderRit();
  await civ([0x21, 0x00, 0x00, 0x00, 0x00]);
}

export function initRit(): void {
  byId('rit')?.addEventListener('click', () => void toggleRit());
  byId('xit')?.addEventListener('click', () => void toggleXit());
  const slider = byId<HTMLInputElement>('rit-off');
  slider?.addEventListener('input', () => setRitOffset(Number(slider.value)));
  byId('rit-zero')?.addEventListener('click', () => void zeroRit());
  renderRit();
}
