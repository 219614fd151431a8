// Builds and wires the main panel.

import { byId } from '../core/dom';
import { S } from '../core/state';
import { clearLog } from '../core/log';
import { applyTr } from '../core/tr';
import { initBandMenu, renderBandMenu } from './band-menu';
import { loadBandStack } from './bands';
import { clearRadioId, renderReadMode, showRadioId } from './controls';
import { initFreq, renderFreq } from './freq';
import { initFuncs, renderFuncs, renderGenericFuncs } from './funcs';
import { initKnob } from './knob';
import { initLevels, relabelLevels } from './levels';
import { initLink } from './link';
import { initMode, renderMode } from './mode';
import { initModelChoice } from './model-choice';
import { initRit, renderRit } from './rit';
import { startWatch } from './watch';

/** Redraws everything that shows the radio state. */
export function renderAll(): void {
  renderFreq();
  renderMode();
  renderFuncs();
  renderGenericFuncs();
  renderRit();
  relabelLevels();
  renderReadMode();
  if (S.connected) showRadioId();
  else clearRadioId();
}

function initLogControls(): void {
  const verbose = byId<HTMLInputElement>('verbose');
  if (verbose) {
    verbose.checked = S.verbose;
    verbose.addEventListener('change', () => {
      S.verbose = verbose.checked;
    });
  }
  byId('log-clear')?.addEventListener('click', () => clearLog());
}

export function initPanel(): void {
  loadBandStack();
  initFreq();
  initKnob();
  initMode();
  initFuncs();
  initLevels();
  initRit();
  initBandMenu();
  initLogControls();
  renderBandMenu();
  initModelChoice();
  window.addEventListener('kvn-lang', () => {
    applyTr(document);
    renderAll();
  });
  renderAll();
  (window.KVN_DEBUG ??= { events: [] }).state = S;
  initLink();
  startWatch();
}
