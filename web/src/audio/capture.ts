// Starting and stopping the receive audio from a sound-card input (or, for a
// radio on the network, from the back end).

import { log } from '../core/log';
import { SET } from '../core/settings';
import { S } from '../core/state';
import { toast } from '../core/toast';
import { tr } from '../core/tr';
import { AUD } from './audio-state';
import { refreshToolbarDevices } from './devices';
import { startDrawLoop } from './draw';
import { buildGraph, ensureContext, teardownGraph } from './graph';
import { diagnoseMic, micEnv } from './mic-diagnose';
import { startNetAudio } from './net';
import { isRadioAudio } from './radio-audio';
import { stopRecording } from './record';
import { CLICK_HINT, renderAudioUi, setNote, setNoteWarning } from './ui';

const BASE: MediaTrackConstraints = { echoCancellation: false, noiseSuppression: false, autoGainControl: false, channelCount: 1 };

const errName = (e: unknown): string => (e instanceof Error || (e && typeof e === 'object' && 'name' in e) ? String((e as Error).name) : 'Error');
const errMsg = (e: unknown): string => (e instanceof Error || (e && typeof e === 'object' && 'message' in e) ? String((e as Error).message) : String(e));

let starting: Promise<void> | null = null;
/** Counts stops, so that a start overtaken by a stop gives up. */
let generation = 0;

/** The start begun at generation `g` was overtaken by a stop. */
export const overtaken = (g: number): boolean => g !== generation;
export const currentGeneration = (): number => generation;

/** Starts the receive audio; nothing when it runs already. Rejects when capture fails. */
export function startAudio(): Promise<void> {
  if (AUD.audioOn) return Promise.resolve();
  starting ??= (S.lan ? startNetAudio() : startCapture()).finally(() => (starting = null));
  return starting;
}

async function openCapture(md: MediaDevices): Promise<MediaStream> {
  const want = (device: string): MediaStreamConstraints => ({ audio: device ? { ...BASE, deviceId: { exact: device } } : BASE });
  try {
    return await md.getUserMedia(want(SET.audioIn));
  } catch (e) {
    const name = errName(e);
    if (!SET.audioIn || (name !== 'OverconstrainedError' && name !== 'NotFoundError')) throw e;
    log('warn', tr('Scheda audio salvata non trovata: uso l\'ingresso predefinito'));
    return md.getUserMedia(want(''));
  }
}

async function startCapture(): Promise<void> {
  const md = typeof navigator === 'undefined' ? undefined : navigator.mediaDevices;
  if (!md?.getUserMedia) {
    toast(tr('Accesso audio non disponibile in questo browser'), 'warn');
    return;
  }
  const gen = generation;
  let stream: MediaStream;
  try {
    stream = await openCapture(md);
  } catch (e) {
    const name = errName(e);
    const message = errMsg(e);
    log('err', `Audio: ${name} · ${message}`);
    setNoteWarning(diagnoseMic({ name, message }, await micEnv()), name, message);
    toast(tr('Audio non avviato: vedi il messaggio sotto il waterfall'), 'err');
    throw e;
  }
  const ctx = await ensureContext();
  if (overtaken(gen)) {
    for (const t of stream.getTracks()) t.stop();
    return;
  }
  AUD.stream = stream;
  AUD.source = 'capture';
  await buildGraph(ctx, ctx.createMediaStreamSource(stream));
  if (overtaken(gen)) {
    // stopped while the processors loaded: undo what was built after the stop
    teardownGraph();
    for (const t of stream.getTracks()) t.stop();
    return;
  }
  AUD.audioOn = true;
  const label = stream.getAudioTracks()[0]?.label ?? '';
  setNote(`${tr('Ingresso:')} ${label || tr('ingresso predefinito')} · ${ctx.sampleRate} Hz. ${tr(CLICK_HINT)}`);
  if (!isRadioAudio(label))
    log('warn', `${tr("L'ingresso audio non sembra la radio")} («${label}»). ${tr('Selezionalo in Impostazioni.')}`);
  renderAudioUi();
  startDrawLoop();
  void refreshToolbarDevices();
}

/** Stops the receive audio; the AudioContext stays open. */
export function stopAudio(): void {
  generation++;
  starting = null;
  AUD.netAbort?.abort();
  AUD.netAbort = null;
  stopRecording();
  for (const t of AUD.stream?.getTracks() ?? []) t.stop();
  AUD.stream = null;
  teardownGraph();
  AUD.audioOn = false;
  AUD.wfRunning = false;
  AUD.source = null;
  setNote(tr('Audio non attivo.'));
  renderAudioUi();
}
