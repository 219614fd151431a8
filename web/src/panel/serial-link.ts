// The browser's own link: Web Serial port, address detection, send-only
// mode, closing with time limits, a pulled cable and page unload.

import { byId } from '../core/dom';
import { log } from '../core/log';
import { SET } from '../core/settings';
import { S } from '../core/state';
import { setStatus } from '../core/status';
import { errText, sleep, withTimeout } from '../core/timeout';
import { toast } from '../core/toast';
import { tr } from '../core/tr';
import { civ, civFrame, clearTx, flushTx } from './civ';
import { lockSetup, renderReadMode, showRadioId, toggleControls } from './controls';
import { setFreq } from './freq';
import { initialRead, startPolling, stopPolling } from './poll';
import { hex2 } from './radios';
import { readLoop } from './serial-read';
import { type SerialPortLike, webSerial } from './serial-types';
import { teardown } from './teardown';

export const OPEN_MS = 5000;
export const DETECT_MS = 1500;
export const DETECT_STEP_MS = 50;
export const DRAIN_MS = 800;
export const CANCEL_MS = 1000;
export const READ_END_MS = 1500;
export const ABORT_MS = 1000;
export const CLOSE_MS = 2500;

/** The address chosen in the settings, or null for "auto" (or an unreadable one). */
export function fixedAddr(addr: string = SET.addr, custom: string = SET.addrCustom): number | null {
  const text = (addr === 'custom' ? custom : addr === 'auto' ? '' : addr).trim();
  if (!/^[0-9a-fA-F]{1,2}$/.test(text)) return null;
  return parseInt(text, 16);
}

const serialBaud = (): number => (SET.baud > 0 ? SET.baud : 115200);

function openFailed(): void {
  S.connecting = false;
  toggleControls(false);
  setStatus('', tr('Disconnesso'));
}

/** Connects to a port chosen by the user. */
export async function serialConnect(): Promise<void> {
  const serial = webSerial();
  if (!serial) {
    toast(tr('Web Serial non disponibile: usa Chrome o Edge desktop in HTTPS'), 'err');
    return;
  }
  if (S.connecting || S.connected) return;

  let port: SerialPortLike;
  try {
    port = await serial.requestPort();
  } catch (e) {
    // Closing the chooser is the user's answer, not a failure.
    if (!(e instanceof DOMException && e.name === 'NotFoundError') && !(e instanceof Error && e.name === 'NotFoundError'))
      toast(tr('Nessuna porta selezionata: ') + errText(e), 'warn');
    return;
  }

  S.connecting = true;
  const btn = byId<HTMLButtonElement>('connect');
  if (btn) btn.disabled = true;
  lockSetup(true);
  setStatus('warn', tr('Apertura porta…'));
  const baud = serialBaud();
  try {
    await withTimeout(port.open({ baudRate: baud }), OPEN_MS, 'apertura');
  } catch (e) {
    const msg = errText(e);
    openFailed();
    log('err', tr('Apertura porta non riuscita: ') + msg);
    toast(
      msg.startsWith('timeout')
        ? tr('La porta non si apre: scollega e ricollega il cavo USB della radio')
        : tr('Impossibile aprire la porta: è già usata da un altro programma (WSJT-X, fldigi, log…)?'),
      'err',
    );
    return;
  }

  const writer = port.writable?.getWriter() ?? null;
  if (!writer) {
    openFailed();
    log('err', tr('Apertura porta non riuscita: ') + tr('porta senza flusso di scrittura'));
    await port.close().catch(() => undefined);
    return;
  }
  S.port = port;
  S.writer = writer;
  S.stalled = false;
  S.stalledWrite = null;
  clearTx();
  S.connected = true;
  S.connecting = false;
  S.addrConfirmed = false;
  S.lastRx = 0;
  S.lan = false;
  const fixed = fixedAddr();

  if (!SET.readRadio) {
    S.sendOnly = true;
    S.addr = fixed ?? 0x94;
    S.addrConfirmed = true;
    showRadioId(S.addr);
    toggleControls(true);
    renderReadMode();
    setStatus('on', tr('Connesso · solo invio'));
    log(
      'info',
      `${tr('Porta aperta a ')}${baud}${tr(' baud in modalità solo invio, indirizzo CI-V ')}${hex2(S.addr)}h`,
    );
    await setFreq(S.freq, true);
    return;
  }

  S.sendOnly = false;
  S.keepReading = true;
  S.readDone = readLoop(port);
  toggleControls(true);
  renderReadMode();
  setStatus('warn', tr('Connesso · ricerca radio…'));
  log('info', `${tr('Porta aperta a ')}${baud} baud`);

  for (const a of fixed !== null ? [fixed] : [0x94, 0xb6, 0x00]) void civ([0x19, 0x00], { addr: a });
  const end = Date.now() + DETECT_MS;
  while (!S.addrConfirmed && S.connected && !S.stalled && Date.now() < end) await sleep(DETECT_STEP_MS);
  if (!S.connected || S.port !== port) return;

  if (S.addrConfirmed) {
    showRadioId(S.addr);
    log('info', `${tr("Radio trovata all'indirizzo CI-V ")}${hex2(S.addr)}h`);
  } else {
    S.addr = fixed ?? 0x94;
    S.addrConfirmed = true;
    showRadioId(S.addr);
    log(
      'warn',
      `${tr('La radio non risponde a ')}${baud}${tr(
        ' baud: i comandi vengono comunque inviati (solo invio). Se non succede nulla, disconnetti e prova l\'altra porta IC-7300MK2 o un altro baud in Impostazioni.',
      )}`,
    );
    toast(tr('La radio non risponde: comandi inviati in modalità solo invio. Se non funziona prova l\'altra COM.'), 'warn');
  }
  await initialRead();
  if (S.connected && S.port === port) startPolling();
}

/** Closes the port; every step has a time limit and nothing is retried. */
export async function cleanupPort(): Promise<void> {
  S.keepReading = false;
  clearTx();
  const writer = S.writer;
  const wasStalled = S.stalled;
  S.writer = null;
  S.stalled = false;
  S.stalledWrite = null;
  const port = S.port;

  await withTimeout(S.reader?.cancel() ?? Promise.resolve(), CANCEL_MS, 'annullamento lettura').catch(() => undefined);
  if (S.readDone) await withTimeout(S.readDone, READ_END_MS, 'fine lettura').catch(() => undefined);
  if (wasStalled && writer) await withTimeout(writer.abort(), ABORT_MS, 'interruzione scrittura').catch(() => undefined);
  try {
    writer?.releaseLock();
  } catch {
    // a stalled write still holds it
  }
  if (port) {
    try {
      await withTimeout(port.close(), CLOSE_MS, 'chiusura');
    } catch (e) {
      log(
        'warn',
        `${tr('La porta non si è chiusa del tutto (')}${errText(e)}${tr(
          '). Se non si riconnette, ricarica la pagina o ricollega il cavo USB.',
        )}`,
      );
    }
  }
  S.port = null;
  S.reader = null;
  S.readDone = null;
}

/** Disconnects the browser link, leaving the air and the scope first when the port still writes. */
export async function serialDisconnect(reason?: string): Promise<void> {
  if (S.disconnecting) return;
  S.disconnecting = true;
  try {
    stopPolling();
    if (S.writer && !S.stalled) {
      clearTx();
      if (S.tx) void civ([0x1c, 0x00, 0x00]);
      if (S.scopeOn) void civ([0x27, 0x11, 0x00]);
      await flushTx(DRAIN_MS);
    }
    S.scopeOn = false;
    await cleanupPort();
  } catch {
    // the link goes down here whatever happened
  } finally {
    teardown(reason);
    S.sendOnly = false;
    S.disconnecting = false;
  }
}

/** Watches for a pulled cable and for the page going away while transmitting. */
export function initSerialWatch(): void {
  webSerial()?.addEventListener('disconnect', (ev) => {
    if (!S.port || ev.target !== S.port) return;
    void serialDisconnect(tr('Cavo USB scollegato'));
    toast(tr('Radio scollegata'), 'warn');
  });
  // Never leave the transmitter keyed behind a closed page: write directly, without waiting.
  window.addEventListener('pagehide', unloadSafety);
  window.addEventListener('beforeunload', unloadSafety);
}

export function unloadSafety(): void {
  if (!S.tx || !S.writer) return;
  try {
    void S.writer.write(Uint8Array.from(civFrame([0x1c, 0x00, 0x00]))).catch(() => undefined);
  } catch {
    // the port is going away anyway
  }
}
