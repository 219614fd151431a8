// Meters, transmit controls (PTT, TUNE, tuner) and the radio's RF scope:
// wires them to the page and to the radio engine's hooks.

import { byId } from '../core/dom';
import { S } from '../core/state';
import { AM, amReading, initAnalogMeter } from './analog-meter';
import { buildBars, showMeter } from './bars';
import { civ } from './civ';
import { renderFuncs } from './funcs';
import { hooks } from './hooks';
import { meterDef } from './meter-scale';
import { clearTxTimeout, initPtt, renderTx } from './ptt';
import { SCOPE_DEBUG, SC, initScope, onScope, renderScopeButton, renderScopeTab } from './scope';
import { TUNE, initTune, renderTune, stopTune } from './tune';

/** A 15h reading: the analog meter first, then its bar. */
export function onMeter(sub: number, v: number): void {
  const def = meterDef(sub);
  if (!def) return;
  amReading(sub, v);
  showMeter(def, v);
}

/** The tuner button: on when off, off otherwise. */
export async function toggleAtu(): Promise<void> {
  const on = S.atu === 0;
  S.atu = on ? 1 : 0;
  renderFuncs();
  await civ([0x1c, 0x01, on ? 0x01 : 0x00]);
}

export function initTxPanel(): void {
  buildBars();
  initAnalogMeter();
  initPtt();
  initTune();
  initScope();
  byId('atu-btn')?.addEventListener('click', () => void toggleAtu());
  byId('model')?.addEventListener('change', renderScopeTab);

  window.addEventListener('kvn-lang', () => {
    renderTx();
    renderTune();
    renderScopeButton();
  });

  hooks.onMeter = onMeter;
  hooks.onScope = onScope;
  hooks.renderTx = () => {
    renderTx();
    // The link's end also switches the scope off: its button follows.
    renderScopeButton();
  };
  hooks.stopTxTimers = () => {
    clearTxTimeout();
    stopTune();
  };

  const dbg = (window.KVN_DEBUG ??= { events: [] });
  dbg.scope = SCOPE_DEBUG;
  dbg.scopeRecord = SC;
  dbg.meter = AM;
  dbg.tune = TUNE;
}
