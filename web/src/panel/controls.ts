// Enabling the controls, the read-mode notes, the power buttons, the radio
// label and the compatibility banner.

import { NATIVE } from '../core/api';
import { all, byId, show } from '../core/dom';
import { SET } from '../core/settings';
import { S } from '../core/state';
import { tr } from '../core/tr';
import { hooks } from './hooks';
import { ICOM_BY_ADDR, hex2, radioDef } from './radios';

/** Receive audio starts this long after the controls come on. */
export const AUDIO_START_MS = 200;

const disable = (el: Element, off: boolean): void => {
  if ('disabled' in el) (el as HTMLButtonElement).disabled = off;
  el.classList.toggle('disabled', off);
};

const browserSendOnly = (): boolean => !NATIVE && S.sendOnly;

/** Enables or disables every CI-V control for a link that is up (`on`) or down. */
export function toggleControls(on: boolean): void {
  for (const el of all('[data-civ]')) disable(el, !on);
  for (const el of all('[data-txc]')) disable(el, !(on && SET.txEnabled));
  byId('knob')?.classList.toggle('off', !on);
  const connect = byId<HTMLButtonElement>('connect');
  if (connect) connect.disabled = on || S.connecting;
  const disconnect = byId<HTMLButtonElement>('disconnect');
  if (disconnect) disconnect.disabled = !on;
  byId('panel')?.classList.toggle('offline', !on);
  lockSetup(on || S.connecting);
  show(byId('txoff-note'), !SET.txEnabled);
  refreshPowerButtons();
  if (on && browserSendOnly()) {
    const scope = byId<HTMLButtonElement>('scope-btn');
    if (scope) scope.disabled = true;
  }
  if (on) {
    setTimeout(() => {
      if (S.connected && !hooks.rxAudioRunning()) hooks.startRxAudio();
    }, AUDIO_START_MS);
  }
}

/**
 * The radio model and the Hamlib settings apply when a link opens: they are
 * locked while one is up or opening. Those marked data-setup="app" work only
 * in the program and stay locked in a plain browser.
 */
export function lockSetup(locked: boolean): void {
  for (const el of all('[data-setup]')) disable(el, locked || (!NATIVE && el.dataset.setup === 'app'));
}

export function refreshPowerButtons(): void {
  const off = byId<HTMLButtonElement>('pwr-off');
  if (off) off.disabled = !S.connected;
}

/** The notes and the scope button for a browser link that reads the port or only sends. */
export function renderReadMode(): void {
  const sendOnly = browserSendOnly() && S.connected;
  show(byId('sendonly-note'), sendOnly);
  const scope = byId<HTMLButtonElement>('scope-btn');
  const note = byId('scope-note');
  if (sendOnly) {
    if (scope) {
      scope.disabled = true;
      scope.title = tr('Richiede la lettura dalla radio (Impostazioni)');
    }
    if (note)
      note.textContent = tr(
        'Lo spettro RF della radio richiede la lettura dei dati dalla porta: attivala in Impostazioni › «Leggi i dati dalla radio». Il waterfall audio funziona sempre.',
      );
  } else {
    if (scope) scope.title = '';
    if (note)
      note.textContent = tr(
        'Dati dello scope interno della radio via CI-V (comando 27h). Clic sullo spettro per andare su quella frequenza.',
      );
  }
}

/** The radio label text for a CI-V address. */
export function radioLabel(addr: number): string {
  const def = radioDef();
  if (def.yaesu) return `${def.name}${tr(' · CAT Yaesu')}`;
  if (def.hamlib) return `${def.name}${tr(' · Hamlib')}`;
  return `${ICOM_BY_ADDR[addr] ?? 'Icom'} · ${hex2(addr)}h`;
}

/** Writes the radio label. */
export function showRadioId(addr: number = S.addr): void {
  const el = byId('radio-id');
  if (el) el.textContent = radioLabel(addr);
}

export function clearRadioId(): void {
  const el = byId('radio-id');
  if (el) el.textContent = '—';
}

/** What keeps a plain browser from driving the radio, or [] when nothing does. */
export function compatIssues(secure: boolean, hasSerial: boolean): string[] {
  const issues: string[] = [];
  if (!secure) issues.push(tr('la pagina non è in HTTPS'));
  if (!hasSerial) issues.push(tr('questo browser non supporta Web Serial (usa Chrome o Edge desktop)'));
  return issues;
}

export function compatText(issues: readonly string[]): string {
  return `${tr('Attenzione: ')}${issues.join('; ')}${tr('. Il controllo della radio non sarà disponibile.')}`;
}

export function showCompatBanner(issues: readonly string[]): void {
  const el = byId('compat');
  if (!el) return;
  el.textContent = issues.length ? compatText(issues) : '';
  el.hidden = issues.length === 0;
}
