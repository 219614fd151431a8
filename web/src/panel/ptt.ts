// PTT: `setPtt`, the shared guard `canTx`, the transmit display `renderTx`,
// the time-out that ends a forgotten transmission, and leaving the air when
// the page closes inside the program.

import { NATIVE, TOKEN_HEADER, withToken } from '../core/api';
import { byId, setOn, show } from '../core/dom';
import { log } from '../core/log';
import { SET } from '../core/settings';
import { S } from '../core/state';
import { toast } from '../core/toast';
import { tr } from '../core/tr';
import { monitorSameAsTxOut, muteMonitorForTx } from '../audio/monitor';
import { AUD } from '../audio/audio-state';
import { type DataState, TXA, dataOnForTx, dataRestore, pcVoiceOff, pcVoiceOn } from '../audio/tx';
import { amToRx } from './analog-meter';
import { bandOf } from './bands';
import { resetTxBars } from './bars';
import { civ, civFrame } from './civ';
import { frameLine } from './codec';

export const DEFAULT_TX_TIMEOUT_S = 180;

let timeout: ReturnType<typeof setTimeout> | undefined;
/** The PC microphone feeds the radio, and what DATA was before (when it was changed). */
let pcVoice: { prev: DataState } | null = null;
let sameDeviceWarned = false;
let beaconAt = -Infinity;
/** pagehide and beforeunload both fire on a close: one frame is enough. */
const BEACON_GAP_MS = 1000;

/** The shared guard before any transmission: refuses without the setting, warns outside the bands. */
export function canTx(): boolean {
  if (!SET.txEnabled) {
    toast(tr('Abilita i comandi TX nelle impostazioni'), 'warn');
    return false;
  }
  if (!bandOf(S.freq)) toast(tr('Attenzione: frequenza fuori dalle bande radioamatoriali'), 'warn');
  return true;
}

export function clearTxTimeout(): void {
  clearTimeout(timeout);
  timeout = undefined;
}

const timeoutMs = (): number => (SET.txTimeout > 0 ? SET.txTimeout : DEFAULT_TX_TIMEOUT_S) * 1000;

function onTimeout(): void {
  timeout = undefined;
  toast(tr('Time-out TX: ritorno in ricezione'), 'warn');
  log('warn', tr('Time-out TX raggiunto'));
  void setPtt(false);
}

/** Transmit on or off. Callers await it and read `S.tx` to learn whether the radio went to transmit. */
export async function setPtt(on: boolean): Promise<void> {
  if (on) {
    if (!canTx()) return;
    muteMonitorForTx(true);
    if (SET.pcVoice && !TXA.busy && !S.tuning && !pcVoice) {
      // The radio takes its modulation from USB audio only in DATA.
      pcVoice = { prev: await dataOnForTx() };
      await pcVoiceOn();
    }
  }
  const sent = await civ([0x1c, 0x00, on ? 0x01 : 0x00]);
  // A command that never left keeps the radio in receive, and callers learn it from S.tx.
  S.tx = on && sent;
  renderTx();
  muteMonitorForTx(S.tx);
  clearTxTimeout();
  if (S.tx) {
    warnSameDevice();
    timeout = setTimeout(onTimeout, timeoutMs());
  }
}

/** Back to receive with the PC microphone in use: release it and put DATA back as it was. */
function releasePcVoice(): void {
  if (!pcVoice) return;
  const { prev } = pcVoice;
  pcVoice = null;
  pcVoiceOff();
  if (prev.changed) void dataRestore(prev); // waits its own 150 ms first
}

/** Once: the monitor would play into the radio's own output, so it stays muted while transmitting. */
function warnSameDevice(): void {
  if (sameDeviceWarned || !AUD.monitor || !monitorSameAsTxOut()) return;
  sameDeviceWarned = true;
  const text = tr(
    'Monitor e uscita verso la radio sono lo stesso dispositivo: il monitor resta muto in trasmissione. Scegli gli altoparlanti del PC come uscita del monitor.',
  );
  toast(text, 'warn');
  log('warn', text);
}

/** Clears the transmit meters: bars and the analog meter's power and SWR. */
export function resetTxMeters(): void {
  resetTxBars();
  amToRx();
}

/** The transmit display; on receive it also clears the meters and the time-out. */
export function renderTx(): void {
  byId('panel')?.classList.toggle('tx', S.tx);
  show(byId('d-tx'), S.tx);
  const ptt = byId('ptt');
  if (ptt) {
    const keyed = S.tx && !S.tuning;
    ptt.textContent = keyed ? tr('TX · RILASCIA') : tr('PTT');
    setOn(ptt, keyed);
  }
  if (!S.tx) {
    resetTxMeters();
    clearTxTimeout();
    releasePcVoice();
  }
}

/** The PTT button: a toggle, ignored while TUNE runs. */
export function pttPress(): void {
  if (S.tuning) return;
  void setPtt(!S.tx);
}

/**
 * Closing the page inside the program while transmitting: a beacon carries
 * the transmitter-off frame to the program even as the page goes away (the
 * token rides in the query, a beacon cannot set headers).
 */
export function unloadTxOff(): void {
  if (!NATIVE || !S.tx || !S.connected || Date.now() - beaconAt < BEACON_GAP_MS) return;
  beaconAt = Date.now();
  const body = frameLine(civFrame([0x1c, 0x00, 0x00]));
  const url = withToken('/api/tx', NATIVE.token);
  let sent = false;
  try {
    sent = navigator.sendBeacon?.(url, body) ?? false;
  } catch {
    sent = false;
  }
  if (!sent) {
    void fetch(url, { method: 'POST', body, keepalive: true, headers: { [TOKEN_HEADER]: NATIVE.token, 'Content-Type': 'text/plain' } }).catch(
      () => undefined,
    );
  }
}

export function initPtt(): void {
  byId('ptt')?.addEventListener('click', pttPress);
  window.addEventListener('pagehide', unloadTxOff);
  window.addEventListener('beforeunload', unloadTxOff);
  renderTx();
}
