// The local end of a link, whatever closed it.

import { log } from '../core/log';
import { S } from '../core/state';
import { setStatus } from '../core/status';
import { tr } from '../core/tr';
import { clearRadioId, toggleControls } from './controls';
import { renderFreq } from './freq';
import { renderFuncs } from './funcs';
import { hooks } from './hooks';
import { renderMode } from './mode';
import { stopPolling } from './poll';
import { renderRit } from './rit';

/** Marks the link down and says why (`reason`, already translated; "Disconnesso" when absent). */
export function teardown(reason?: string): void {
  stopPolling();
  if (S.lan) hooks.stopRxAudio(); // the network audio ends with its link
  S.connected = false;
  S.connecting = false;
  S.tx = false;
  S.tuning = false;
  S.scopeOn = false;
  hooks.stopTxTimers();
  hooks.renderTx();
  renderFreq();
  renderMode();
  renderFuncs();
  renderRit();
  toggleControls(false);
  const text = reason || tr('Disconnesso');
  setStatus('', text);
  clearRadioId();
  log(reason ? 'warn' : 'info', text);
}
