// The transmit audio path towards the radio (USB sound device or network):
// everything the page transmits as audio goes through here.

import { log } from '../core/log';
import { SET } from '../core/settings';
import { S } from '../core/state';
import { errText, sleep } from '../core/timeout';
import { toast } from '../core/toast';
import { tr } from '../core/tr';
import { setMode } from '../panel/mode';
import { DATA_OK } from '../panel/radios';
import { lanOutput } from './tx-lan';
import { txGain } from './tx-pcm';
import { TXA } from './tx-state';
import type { DataState, TxOutput } from './tx-types';
import { RESUME_MS, resumeWithin, usbOutput } from './tx-usb';

export type { DataState, TxAudio } from './tx-types';
export { TXA, TX_NET } from './tx-state';
export { radioOutId } from './tx-usb';

/** Over the network the audio is still on its way when the sink has played it: keep keyed this long. */
export const LAN_TAIL_MS = 450;
/** Time for the radio to settle in DATA before audio arrives. */
export const DATA_ON_MS = 120;
export const DATA_RESTORE_MS = 150;

/** The transmit context ready for use: network when the radio is on the network, else USB. Fails with a message. */
export async function txContext(): Promise<TxOutput> {
  const out = S.lan ? await lanOutput() : await usbOutput();
  await resumeWithin(out.ctx, RESUME_MS);
  out.gain.gain.value = txGain(SET.txLevel);
  TXA.ctx = out.ctx;
  TXA.gain = out.gain;
  return out;
}

/** Applies `txLevel` to the level nodes at once (the settings call it on every change). */
export function applyTxLevel(): void {
  const g = txGain(SET.txLevel);
  for (const out of [TXA.usb, TXA.lan]) if (out) out.gain.gain.value = g;
}

/** Plays float samples at `rate` towards the radio; resolves once played (and, over the network, delivered). */
/** Longest wait past a sound's length for the browser to report its end. */
export const PLAY_GRACE_MS = 1000;

export async function playOnRadio(samples: Float32Array, rate: number): Promise<void> {
  const { ctx, gain } = await txContext();
  const overLan = ctx === TXA.lan?.ctx;
  if (samples.length) {
    const buf = ctx.createBuffer(1, samples.length, rate);
    buf.getChannelData(0).set(samples);
    const src = ctx.createBufferSource();
    src.buffer = buf;
    src.connect(gain);
    TXA.curSrc = src;
    await new Promise<void>((resolve) => {
      // A context the browser keeps suspended never ends the sound: give up
      // a second after it should have ended, so that no caller stays keyed.
      const guard = setTimeout(() => finish(true), (samples.length / rate) * 1000 + PLAY_GRACE_MS);
      const finish = (stuck: boolean) => {
        clearTimeout(guard);
        src.onended = null;
        if (stuck) {
          try {
            src.stop();
          } catch {
            // never started
          }
          log('warn', tr("TX: l'audio non è stato riprodotto (contesto audio sospeso)"));
        }
        src.disconnect();
        if (TXA.curSrc === src) TXA.curSrc = null;
        resolve();
      };
      src.onended = () => finish(false);
      src.start();
    });
  }
  if (overLan) await sleep(LAN_TAIL_MS);
}

/** Stops the sound being played; its playOnRadio then resolves as if it had ended. */
export function stopTxAudio(): void {
  try {
    TXA.curSrc?.stop();
  } catch {
    // already stopped
  }
}

/** Switches the radio to the DATA variant of its mode when needed (it takes USB audio only in DATA); returns what it was. */
export async function dataOnForTx(): Promise<DataState> {
  const prev: DataState = { mode: S.mode, data: S.data, changed: false };
  if (!S.data && DATA_OK.includes(S.mode)) {
    await setMode(S.mode, true);
    await sleep(DATA_ON_MS);
    prev.changed = true;
  }
  return prev;
}

/** Puts back the mode and DATA flag remembered by dataOnForTx. */
export async function dataRestore(prev: DataState): Promise<void> {
  if (S.data === prev.data) return;
  await sleep(DATA_RESTORE_MS);
  await setMode(prev.mode, prev.data);
}

/** Connects the PC microphone to the audio output towards the radio; failures are told, not thrown. */
export async function pcVoiceOn(): Promise<void> {
  try {
    const { ctx, gain } = await txContext();
    const audio: MediaTrackConstraints = { echoCancellation: true, noiseSuppression: true, autoGainControl: true, channelCount: 1 };
    if (SET.txMic) audio.deviceId = { exact: SET.txMic };
    const md = typeof navigator === 'undefined' ? undefined : navigator.mediaDevices;
    if (!md?.getUserMedia) throw new Error(tr('Accesso audio non disponibile in questo browser'));
    const mic = await md.getUserMedia({ audio });
    pcVoiceOff();
    TXA.mic = mic;
    TXA.micSrc = ctx.createMediaStreamSource(mic);
    TXA.micSrc.connect(gain);
    log('info', tr('TX: voce dal microfono del PC verso la radio'));
  } catch (e) {
    toast(tr('Voce dal PC non disponibile: ') + errText(e), 'err');
    log('err', tr('Voce dal PC: ') + errText(e));
  }
}

/** Releases the PC microphone. */
export function pcVoiceOff(): void {
  TXA.micSrc?.disconnect();
  for (const t of TXA.mic?.getTracks() ?? []) t.stop();
  TXA.micSrc = null;
  TXA.mic = null;
}
