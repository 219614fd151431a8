// The monitor on the PC's speakers: on/off, volume, and muted while the
// radio transmits.

import { SET, saveSet } from '../core/settings';
import { AUD } from './audio-state';
import { renderAudioUi } from './ui';

const MON_TC = 0.02;
const TX_RETURN_TC = 0.005;

/** The gain the monitor should have now. */
export const monitorLevel = (): number => (AUD.monitor && !AUD.txMuted ? SET.monVol / 100 : 0);

function glide(target: number, tc: number): void {
  const g = AUD.monGain;
  const ctx = AUD.actx;
  if (!g || !ctx) return;
  g.gain.cancelScheduledValues(ctx.currentTime);
  g.gain.setTargetAtTime(target, ctx.currentTime, tc);
}

export const applyMonitor = (): void => glide(monitorLevel(), MON_TC);

/** The monitor button: starts audio first when needed; nothing happens if that fails. */
export async function toggleMonitor(start: () => Promise<void>): Promise<void> {
  if (!AUD.audioOn) {
    try {
      await start();
    } catch {
      return;
    }
    if (!AUD.audioOn) return;
  }
  AUD.monitor = !AUD.monitor;
  applyMonitor();
  renderAudioUi();
}

export function setMonVol(v: number): void {
  SET.monVol = Math.max(0, Math.min(100, Math.round(v)));
  saveSet();
  if (AUD.monitor) applyMonitor();
}

/** The transmit path mutes the monitor while the radio transmits. */
export function muteMonitorForTx(tx: boolean): void {
  AUD.txMuted = tx;
  const g = AUD.monGain;
  const ctx = AUD.actx;
  if (!g || !ctx) return;
  if (tx) {
    g.gain.cancelScheduledValues(ctx.currentTime);
    g.gain.setValueAtTime(0, ctx.currentTime);
  } else glide(monitorLevel(), TX_RETURN_TC);
}

/** The monitor plays on the output chosen towards the radio (it would be transmitted). */
export const monitorSameAsTxOut = (): boolean => SET.audioOut !== '' && SET.audioOut === SET.txOut;
