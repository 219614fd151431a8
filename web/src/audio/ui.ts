// Texts of the audio toolbar, the note under the waterfall and the decoder
// hint, redrawn from the audio state.

import { byId, setOn, show } from '../core/dom';
import { tr } from '../core/tr';
import { AUD } from './audio-state';

export const CLICK_HINT = 'Clic sul waterfall per impostare il centro del decoder attivo.';

export function renderAudioUi(): void {
  const start = byId('aud-start');
  if (start) {
    start.textContent = AUD.audioOn ? tr('Ferma audio RX') : tr('Avvia audio RX');
    start.classList.toggle('primary', !AUD.audioOn);
  }
  const mon = byId('aud-mon');
  if (mon) mon.textContent = AUD.monitor ? 'Monitor ON' : 'Monitor OFF';
  setOn(mon, AUD.monitor);
  const rec = byId('aud-rec');
  if (rec) {
    const on = AUD.mrec !== null;
    rec.textContent = on ? `● ${tr('Stop registrazione')}` : tr('● Registra');
    rec.classList.toggle('rec', on);
  }
  show(byId('dec-hint'), !AUD.audioOn && AUD.decoder !== 'voice');
}

/** The plain note under the waterfall. */
export function setNote(text: string): void {
  const el = byId('aud-note');
  if (!el) return;
  el.classList.remove('banner');
  el.textContent = text;
}

/** The warning that capture was refused: bold head, explanation, [error]. */
export function setNoteWarning(explanation: string, name: string, message: string): void {
  const el = byId('aud-note');
  if (!el) return;
  const head = document.createElement('b');
  head.textContent = tr('Audio non avviato. ');
  el.replaceChildren(head, `${tr(explanation)} [${name}: ${message}]`);
  el.classList.add('banner');
}
