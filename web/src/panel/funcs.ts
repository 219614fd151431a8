// Receiver functions (preamplifier, AGC, attenuator, NB, NR), the generic
// 16h functions, VFO and split.

import { all, byId, setOn, setText, show } from '../core/dom';
import { S } from '../core/state';
import { toast } from '../core/toast';
import { tr } from '../core/tr';
import { civ } from './civ';

/** Read-backs after a VFO change, once the radio has switched. */
export const VFO_READ_MS = 150;

const AGC_LETTER: Record<number, string> = { 1: 'F', 2: 'M', 3: 'S' };

/** Lights the receiver functions, split, VFO and tuner, and writes them in the display. */
export function renderFuncs(): void {
  for (const b of all('[data-pre]')) setOn(b, Number(b.dataset.pre) === S.pre);
  for (const b of all('[data-agc]')) setOn(b, Number(b.dataset.agc) === S.agc);
  setOn(byId('att'), S.att);
  setOn(byId('nb'), S.nb);
  setOn(byId('nr'), S.nr);
  setOn(byId('split'), S.split);
  setOn(byId('vfo-a'), S.vfo === 'A');
  setOn(byId('vfo-b'), S.vfo === 'B');

  setText('d-agc', `AGC-${AGC_LETTER[S.agc] ?? '?'}`);
  setText('d-pre', S.pre === 1 || S.pre === 2 ? `P.AMP${S.pre}` : S.att ? 'ATT 20dB' : 'P.AMP OFF');
  show(byId('d-split'), S.split);
  setText('d-vfo', S.vfo === 'B' ? 'VFO B' : 'VFO A');
  for (const atu of [byId('atu'), byId('atu-btn')]) {
    if (!atu) continue;
    atu.textContent = S.atu === 2 ? 'ATU…' : S.atu === 1 ? 'ATU ON' : 'ATU OFF';
    setOn(atu, S.atu !== 0);
  }
}

/** Lights every generic function: on/off buttons by a non-zero value, groups by the value. */
export function renderGenericFuncs(): void {
  for (const b of all('[data-fn]')) {
    const sub = parseInt(b.dataset.fn ?? '', 16);
    const v = S.fn[sub] ?? 0;
    setOn(b, b.dataset.val === undefined ? v !== 0 : parseInt(b.dataset.val, 16) === v);
  }
}

export async function setPre(value: number): Promise<void> {
  S.pre = value;
  const attOff = value !== 0 && S.att;
  if (attOff) S.att = false;
  renderFuncs();
  await civ([0x16, 0x02, value]);
  if (attOff) await civ([0x11, 0x00]);
}

export async function setAgc(value: number): Promise<void> {
  S.agc = value;
  renderFuncs();
  await civ([0x16, 0x12, value]);
}

export async function toggleAtt(): Promise<void> {
  S.att = !S.att;
  const preOff = S.att && S.pre !== 0;
  if (preOff) S.pre = 0;
  renderFuncs();
  await civ([0x11, S.att ? 0x20 : 0x00]);
  if (preOff) await civ([0x16, 0x02, 0x00]);
}

export async function toggleNb(): Promise<void> {
  S.nb = !S.nb;
  renderFuncs();
  await civ([0x16, 0x22, S.nb ? 0x01 : 0x00]);
}

export async function toggleNr(): Promise<void> {
  S.nr = !S.nr;
  renderFuncs();
  await civ([0x16, 0x40, S.nr ? 0x01 : 0x00]);
}

/** An on/off generic function. */
export async function toggleFn(sub: number): Promise<void> {
  const v = (S.fn[sub] ?? 0) !== 0 ? 0x00 : 0x01;
  S.fn[sub] = v;
  renderGenericFuncs();
  await civ([0x16, sub, v]);
}

/** A position of a generic function group. */
export async function setFn(sub: number, value: number): Promise<void> {
  S.fn[sub] = value;
  renderGenericFuncs();
  await civ([0x16, sub, value]);
}

const readBack = (): void => {
  setTimeout(() => {
    for (const body of [[0x03], [0x04], [0x1a, 0x06]]) void civ(body, { quiet: true });
  }, VFO_READ_MS);
};

export async function selectVfo(vfo: 'A' | 'B'): Promise<void> {
  S.vfo = vfo;
  S.localTuneTs = 0; // the next frequency report is the other VFO's: take it at once
  renderFuncs();
  await civ([0x07, vfo === 'A' ? 0x00 : 0x01]);
  readBack();
}

export async function copyVfo(): Promise<void> {
  await civ([0x07, 0xa0]);
  toast(tr('VFO A copiato in VFO B'));
}

export async function swapVfo(): Promise<void> {
  S.localTuneTs = 0;
  await civ([0x07, 0xb0]);
  readBack();
}

export async function toggleSplit(): Promise<void> {
  S.split = !S.split;
  renderFuncs();
  await civ([0x0f, S.split ? 0x01 : 0x00]);
}

export function initFuncs(): void {
  for (const b of all('[data-pre]')) b.addEventListener('click', () => void setPre(Number(b.dataset.pre)));
  for (const b of all('[data-agc]')) b.addEventListener('click', () => void setAgc(Number(b.dataset.agc)));
  byId('att')?.addEventListener('click', () => void toggleAtt());
  byId('nb')?.addEventListener('click', () => void toggleNb());
  byId('nr')?.addEventListener('click', () => void toggleNr());
  for (const b of all('[data-fn]')) {
    const sub = parseInt(b.dataset.fn ?? '', 16);
    const val = b.dataset.val;
    b.addEventListener('click', () => void (val === undefined ? toggleFn(sub) : setFn(sub, parseInt(val, 16))));
  }
  byId('vfo-a')?.addEventListener('click', () => void selectVfo('A'));
  byId('vfo-b')?.addEventListener('click', () => void selectVfo('B'));
  byId('vfo-eq')?.addEventListener('click', () => void copyVfo());
  byId('vfo-swap')?.addEventListener('click', () => void swapVfo());
  byId('split')?.addEventListener('click', () => void toggleSplit());
  renderFuncs();
  renderGenericFuncs();
}
