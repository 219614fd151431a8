// "● Registra": records the capture stream (not the 12 kHz stream) and
// downloads it when stopped.

import { S } from '../core/state';
import { toast } from '../core/toast';
import { tr } from '../core/tr';
import { modeName } from '../panel/radios';
import { AUD } from './audio-state';
import { download, recFileName } from './stamp';
import { renderAudioUi } from './ui';

const TYPES = ['audio/webm;codecs=opus', 'audio/webm', 'audio/ogg;codecs=opus'];
const SLICE_MS = 1000;

export function toggleRecording(): void {
  if (AUD.mrec) {
    stopRecording();
    return;
  }
  if (!AUD.stream || typeof MediaRecorder === 'undefined') {
    toast(tr('Avvia prima l\'audio RX'), 'warn');
    return;
  }
  const type = TYPES.find((t) => MediaRecorder.isTypeSupported(t));
  const rec = new MediaRecorder(AUD.stream, type ? { mimeType: type } : {});
  const name = recFileName(S.freq, modeName(S.mode), new Date());
  AUD.chunks = [];
  rec.ondataavailable = (ev) => {
    if (ev.data.size) AUD.chunks.push(ev.data);
  };
  rec.onstop = () => {
    download(new Blob(AUD.chunks, { type: rec.mimeType || 'audio/webm' }), name);
    AUD.chunks = [];
    toast(tr('Registrazione salvata'));
  };
  rec.start(SLICE_MS);
  AUD.mrec = rec;
  renderAudioUi();
}

/** Stops a running recording, which then downloads. */
export function stopRecording(): void {
  const rec = AUD.mrec;
  if (!rec) return;
  AUD.mrec = null;
  if (rec.state !== 'inactive') rec.stop();
  renderAudioUi();
}
