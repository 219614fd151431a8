// The link through the program: event listeners, the port list, connect and
// disconnect.

import { NATIVE, type Reply, napi } from '../core/api';
import { byId, make } from '../core/dom';
import { onEvent } from '../core/events';
import { log } from '../core/log';
import { SET, saveSet } from '../core/settings';
import { S } from '../core/state';
import { setStatus } from '../core/status';
import { sleep } from '../core/timeout';
import { toast } from '../core/toast';
import { tr } from '../core/tr';
import { civ } from './civ';
import { hexToBytes } from './codec';
import { lockSetup, renderReadMode, showRadioId, toggleControls } from './controls';
import { hamlibSettings } from './hamlib';
import { hooks } from './hooks';
import { renderLanSetup } from './lan-setup';
import { initialRead, startPolling } from './poll';
import { RADIOS, hex2, modelKey, radioDef } from './radios';
import { handleFrame } from './rx';
import { teardown } from './teardown';

/** Lets the program write queued frames before the link closes. */
export const DRAIN_MS = 60;

const asRecord = (d: unknown): Record<string, unknown> | null =>
  d !== null && typeof d === 'object' && !Array.isArray(d) ? (d as Record<string, unknown>) : null;

/** A connect progress text in the pill: exactly one trailing "…". */
export const progressText = (msg: string): string => `${msg.replace(/(…|\.\.\.)+\s*$/u, '')}…`;

/** Listens to the program's events: frames, progress, link state. */
export function nativeEvents(): void {
  onEvent('f', (_data, raw) => handleFrame(hexToBytes(raw)));
  onEvent('status', (data) => {
    const msg = asRecord(data)?.msg;
    if (S.connecting && typeof msg === 'string' && msg) setStatus('warn', progressText(tr(msg)));
  });
  onEvent('state', (data) => {
    const o = asRecord(data);
    if (o?.connected === false && S.connected && !S.disconnecting) {
      teardown(tr('Radio scollegata'));
      toast(tr('Collegamento con la radio perso'), 'warn');
    }
  });
}

export interface PortInfo {
  port: string;
  name: string;
  icom?: boolean;
}

/** The options of the port selector: [value, text]. */
export function portOptions(ports: readonly PortInfo[]): Array<[string, string]> {
  const opts: Array<[string, string]> = [['auto', tr('Porta: automatica')]];
  if (radioDef().lan) opts.push(['LAN', `${tr('🌐 Rete: ')}${SET.lan.host || tr('configura in Impostazioni')}`]);
  for (const p of ports) opts.push([p.port, `${p.name || p.port}${p.icom ? tr('  ← radio') : ''}`]);
  return opts;
}

let portsListed = false;

/** Rebuilds the port selector from the program's list. */
export async function nativePorts(): Promise<void> {
  const sel = byId<HTMLSelectElement>('port');
  if (!sel) return;
  const r = await napi('/api/ports');
  if (!Array.isArray(r.ports)) {
    log('err', tr('Elenco porte non disponibile: ') + String(r.error ?? tr('Risposta non valida dal programma')));
    return;
  }
  const ports = (r.ports as unknown[]).filter((p): p is PortInfo => {
    const o = asRecord(p);
    return !!o && typeof o.port === 'string' && o.port !== '';
  });
  // The first list starts from the saved choice; later ones keep what is selected.
  const wanted = (portsListed && sel.value) || SET.port || 'auto';
  portsListed = true;
  const opts = portOptions(ports);
  sel.replaceChildren(
    ...opts.map(([value, text]) => {
      const o = make('option', '', text);
      o.value = value;
      return o;
    }),
  );
  sel.value = opts.some(([v]) => v === wanted) ? wanted : 'auto';
  renderLanSetup();
}

const portValue = (): string => byId<HTMLSelectElement>('port')?.value || SET.port || 'auto';

/** Connects through the program. */
export async function nativeConnect(): Promise<void> {
  if (S.connecting || S.connected) return;
  S.connecting = true;
  const btn = byId<HTMLButtonElement>('connect');
  if (btn) btn.disabled = true;
  lockSetup(true);
  setStatus('warn', tr('Ricerca radio…'));

  const port = portValue();
  SET.port = port;
  saveSet();
  if (port === 'LAN' && !SET.lan.host) {
    S.connecting = false;
    setStatus('', tr('Disconnesso'));
    toggleControls(false);
    toast(tr('Imposta indirizzo, utente e password della radio in Impostazioni'), 'warn');
    hooks.openSettings();
    return;
  }
  if (port === 'LAN') setStatus('warn', tr('Collegamento in rete…'));

  const model = modelKey();
  const body: Record<string, unknown> = {
    port,
    baud: SET.baud > 0 ? SET.baud : 115200,
    addr: SET.addr === 'custom' ? SET.addrCustom : SET.addr,
    model,
  };
  if (port === 'LAN') body.lan = SET.lan;
  if (radioDef().hamlib) body.hamlib = hamlibSettings(SET.hamlib);
  let r: Reply;
  try {
    r = await napi('/api/connect', body);
  } catch (e) {
    r = { ok: false, error: e instanceof Error ? e.message : String(e) };
  }
  S.connecting = false;

  if (r.ok !== true) {
    toggleControls(false);
    setStatus('', tr('Disconnesso'));
    const err = typeof r.error === 'string' && r.error ? r.error : tr('Connessione non riuscita');
    toast(err, 'err');
    log('err', err);
    return;
  }
  connected(r, model);
  await initialRead();
  if (S.connected) startPolling();
}

function connected(r: Reply, model: string): void {
  const addr = parseInt(String(r.addr ?? '94'), 16);
  S.addr = Number.isInteger(addr) && addr >= 0 && addr <= 0xff ? addr : 0x94;
  S.addrConfirmed = true;
  S.connected = true;
  S.lastRx = Date.now();
  S.sendOnly = false;
  const hamlib = r.hamlib === true || RADIOS[model]?.hamlib === true;
  const hl = RADIOS.hamlib;
  if (hamlib && hl) {
    if (typeof r.maxHz === 'number' && r.maxHz > 0) hl.maxHz = r.maxHz;
    if (typeof r.radio === 'string' && r.radio) hl.name = r.radio;
    hooks.renderModel();
  }
  const lan = r.lan === true;
  if (lan !== S.lan && hooks.rxAudioRunning()) hooks.stopRxAudio(); // the audio source changes
  S.lan = lan;
  const baud = typeof r.baud === 'number' ? r.baud : 0;
  if (!lan && !hamlib && baud > 0 && baud !== SET.baud) {
    SET.baud = baud;
    saveSet();
  }
  const port = String(r.port ?? '');
  showRadioId(S.addr);
  toggleControls(true);
  renderReadMode();
  setStatus('on', `${tr('Connesso · ')}${port}`);

  const where = hamlib
    ? ` (Hamlib${baud ? `, ${baud} baud` : ''})`
    : ` (${baud} baud, CI-V ${hex2(S.addr)}h)`;
  log('info', `Korvane v${NATIVE?.version ?? ''}${tr(' · collegato a ')}${port}${where}`);
  if (r.poweredOn === true) {
    toast(`${tr('La radio era spenta: accesa automaticamente da ')}${port}`);
    log('info', tr('Radio accesa automaticamente'));
  }
}

/** Disconnects through the program, leaving the air and the scope first. */
export async function nativeDisconnect(reason?: string): Promise<void> {
  if (S.disconnecting) return;
  S.disconnecting = true;
  try {
    const sends: Array<Promise<boolean>> = [];
    if (S.tx) sends.push(civ([0x1c, 0x00, 0x00]));
    if (S.scopeOn) {
      sends.push(civ([0x27, 0x11, 0x00]));
      S.scopeOn = false;
    }
    if (sends.length) {
      await Promise.all(sends);
      await sleep(DRAIN_MS);
    }
    await napi('/api/disconnect', {});
  } catch {
    // the link goes down here whatever happened
  } finally {
    teardown(reason);
    S.disconnecting = false;
  }
}
