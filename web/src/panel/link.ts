// Connect, disconnect and power: each picks the transport, the program's
// when the page runs inside it, else the browser's own serial port.

import { NATIVE, napi } from '../core/api';
import { byId } from '../core/dom';
import { log } from '../core/log';
import { SET, saveSet } from '../core/settings';
import { S } from '../core/state';
import { errText } from '../core/timeout';
import { toast } from '../core/toast';
import { tr } from '../core/tr';
import { civFrame, writeDirect } from './civ';
import { compatIssues, showCompatBanner, toggleControls } from './controls';
import { initLanSetup } from './lan-setup';
import { nativeConnect, nativeDisconnect, nativeEvents, nativePorts } from './native-link';
import { initialRead } from './poll';
import { modelKey, radioDef } from './radios';
import { initSerialWatch, serialConnect, serialDisconnect } from './serial-link';
import { webSerial } from './serial-types';

/** After a power-on, the radio is read again this long later. */
export const POWER_READ_MS = 7000;
/** FE bytes before the power-on frame wake a sleeping radio's CI-V. */
export const WAKE_BYTES = 150;

export const connect = (): Promise<void> => (NATIVE ? nativeConnect() : serialConnect());
export const disconnect = (reason?: string): Promise<void> => (NATIVE ? nativeDisconnect(reason) : serialDisconnect(reason));

/** The power frames the browser writes: wake-up bytes and 18 01, or 18 00. */
export function powerBytes(on: boolean, addr: number = S.addr || 0x94): number[] {
  const frame = civFrame([0x18, on ? 0x01 : 0x00], addr);
  return on ? [...new Array<number>(WAKE_BYTES).fill(0xfe), ...frame] : frame;
}

/** The "⏻ Accendi" and "⏻ Spegni" buttons. */
export async function radioPowerCmd(on: boolean, confirmFn: (q: string) => boolean = (q) => window.confirm(q)): Promise<void> {
  if (!on && !confirmFn(tr('Spegnere la radio? Si potrà riaccendere da qui se la radio resta alimentata e collegata via USB.')))
    return;
  let error: string | null = null;
  if (NATIVE) {
    if (on && !S.connected) {
      toast(tr('Accensione della radio dalla porta USB…'));
      byId<HTMLButtonElement>('connect')?.click();
      return;
    }
    const r = await napi('/api/power', {
      on,
      port: SET.port || 'auto',
      baud: SET.baud > 0 ? SET.baud : radioDef().baud,
      model: modelKey(),
    });
    if (r.ok !== true) error = typeof r.error === 'string' && r.error ? r.error : tr('comando non riuscito');
  } else {
    if (!S.connected || !S.writer) {
      toast(tr('Connetti prima la porta della radio'), 'warn');
      return;
    }
    try {
      await writeDirect(powerBytes(on));
    } catch (e) {
      error = errText(e);
    }
  }
  if (error !== null) {
    toast(`${on ? tr('Accensione') : tr('Spegnimento')}${tr(' non riuscito: ')}${error}`, 'err');
    return;
  }
  S.radioOff = !on;
  if (on) {
    log('info', tr('Comando di accensione inviato'));
    toast(tr('Accensione in corso: la radio sarà pronta tra qualche secondo'));
    setTimeout(() => {
      if (S.connected) void initialRead();
    }, POWER_READ_MS);
  } else {
    log('info', tr('Radio spenta'));
    toast(tr('Radio spenta'));
  }
}

/** The transport part of the page start. */
export function initLink(): void {
  if (NATIVE) {
    SET.readRadio = true;
    if (!SET.txEnabledApp) {
      SET.txEnabled = true;
      SET.txEnabledApp = true;
    }
    saveSet();
    const sel = byId<HTMLSelectElement>('port');
    if (sel) {
      sel.hidden = false;
      sel.addEventListener('focus', () => void nativePorts());
      sel.addEventListener('change', () => {
        SET.port = sel.value;
        saveSet();
      });
    }
    nativeEvents();
    initLanSetup();
    void nativePorts();
  } else {
    showCompatBanner(compatIssues(window.isSecureContext, webSerial() !== null));
    initSerialWatch();
  }
  byId('connect')?.addEventListener('click', () => void connect());
  byId('disconnect')?.addEventListener('click', () => void disconnect());
  byId('pwr-on')?.addEventListener('click', () => void radioPowerCmd(true));
  byId('pwr-off')?.addEventListener('click', () => void radioPowerCmd(false));
  toggleControls(false);
  log('info', tr('Pannello pronto. Premi «Connetti radio» e scegli la porta USB della radio.'));
}
