// Receive audio: capture or network audio, analyser, monitor, recording,
// waterfall and the decoder host.

import { byId } from '../core/dom';
import { SET, saveSet } from '../core/settings';
import { tr } from '../core/tr';
import { hooks } from '../panel/hooks';
import { AUD } from './audio-state';
import { startAudio, stopAudio } from './capture';
import { initDecButtons } from './dec-buttons';
import { initTabs } from './dec-tabs';
import { gateOn, dspStats } from './decoders';
import { chooseInput, refreshToolbarDevices } from './devices';
import { drawScale, initDraw } from './draw';
import { ensureContext } from './graph';
import { setMonVol, toggleMonitor } from './monitor';
import { toggleRecording } from './record';
import { transmitAudio } from './tx-send';
import { renderAudioUi, setNote } from './ui';

export { startAudio, stopAudio } from './capture';
export { startNetAudio } from './net';
export { selectTab } from './dec-tabs';
export { createDecoder, decMarkers, dspFeed, setCwTone, setDecCenter } from './decoders';
export { decHooks, registerDecoder } from './dec-hooks';
export { muteMonitorForTx, monitorSameAsTxOut } from './monitor';
export { termWrite } from './terminal';
export { loadNetWorklet } from './worklets';
export { AUD } from './audio-state';

const startQuiet = (): void => void startAudio().catch(() => undefined);

function bindNumber(id: string, key: 'wfMax' | 'wfFloor' | 'wfRange' | 'wfSpeed', after?: () => void): void {
  const el = byId<HTMLInputElement | HTMLSelectElement>(id);
  if (!el) return;
  el.value = String(SET[key]);
  const apply = (): void => {
    const v = Number(el.value);
    if (!Number.isFinite(v)) return;
    SET[key] = v;
    saveSet();
    after?.();
  };
  el.addEventListener('input', apply);
  el.addEventListener('change', apply);
}

function initToolbar(): void {
  byId('aud-start')?.addEventListener('click', () => (AUD.audioOn ? stopAudio() : startQuiet()));
  byId('aud-in')?.addEventListener('change', (ev) => void chooseInput((ev.target as HTMLSelectElement).value));
  byId('aud-mon')?.addEventListener('click', () => void toggleMonitor(startAudio));
  const vol = byId<HTMLInputElement>('aud-vol');
  if (vol) {
    vol.value = String(SET.monVol);
    vol.addEventListener('input', () => setMonVol(Number(vol.value)));
  }
  byId('aud-rec')?.addEventListener('click', toggleRecording);
  bindNumber('wf-max', 'wfMax', drawScale);
  bindNumber('wf-floor', 'wfFloor');
  bindNumber('wf-range', 'wfRange');
  bindNumber('wf-speed', 'wfSpeed');
  navigator.mediaDevices?.addEventListener?.('devicechange', () => void refreshToolbarDevices());
  // The browser accepts the context only inside a user gesture: the connect click is one.
  byId('connect')?.addEventListener('click', () => void ensureContext(), true);
}

function exposeDebug(): void {
  const dbg = (window.KVN_DEBUG ??= { events: [] });
  dbg.audio = {
    get on() {
      return AUD.audioOn;
    },
    get rate() {
      return AUD.actx?.sampleRate ?? 0;
    },
    get source() {
      return AUD.source;
    },
    get gate() {
      return gateOn();
    },
    get decoder() {
      return AUD.decoder;
    },
  };
  dbg.dsp = dspStats;
  dbg.transmit = transmitAudio;
}

export function initAudio(): void {
  initToolbar();
  initTabs();
  initDecButtons();
  initDraw();
  setNote(tr('Audio non attivo.'));
  renderAudioUi();
  void refreshToolbarDevices();
  hooks.rxAudioRunning = () => AUD.audioOn;
  hooks.startRxAudio = startQuiet;
  hooks.stopRxAudio = stopAudio;
  window.addEventListener('kvn-lang', renderAudioUi);
  exposeDebug();
}
