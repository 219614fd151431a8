// The input list of the audio toolbar, and the automatic choice of the
// radio's sound card on first use.

import { byId, make } from '../core/dom';
import { log } from '../core/log';
import { SET, saveSet } from '../core/settings';
import { tr } from '../core/tr';
import { radioDef } from '../panel/radios';
import { AUD } from './audio-state';
import { startAudio, stopAudio } from './capture';
import { inputEntries } from './radio-audio';

export async function refreshToolbarDevices(): Promise<void> {
  const md = typeof navigator === 'undefined' ? undefined : navigator.mediaDevices;
  if (!md?.enumerateDevices) return;
  let devices: MediaDeviceInfo[];
  try {
    devices = await md.enumerateDevices();
  } catch {
    return;
  }
  const entries = inputEntries(devices, radioDef(), tr);
  const sel = byId<HTMLSelectElement>('aud-in');
  if (sel) {
    const opts = [make('option', '', tr('Predefinito di sistema'))];
    opts[0]!.value = '';
    for (const e of entries) {
      const o = make('option', '', e.text);
      o.value = e.id;
      opts.push(o);
    }
    sel.replaceChildren(...opts);
    sel.value = SET.audioIn;
  }
  if (SET.audioIn || !AUD.audioOn || !AUD.stream) return;
  const radio = entries.find((e) => e.radio);
  const running = AUD.stream.getAudioTracks()[0]?.label ?? '';
  if (!radio || running.includes(radio.name)) return;
  SET.audioIn = radio.id;
  saveSet();
  log('info', `${tr('Selezionata automaticamente la scheda audio della radio:')} ${radio.name}`);
  await restartAudio();
}

/** A new input chosen in the list. */
export async function chooseInput(id: string): Promise<void> {
  SET.audioIn = id;
  saveSet();
  if (AUD.audioOn) await restartAudio();
}

async function restartAudio(): Promise<void> {
  stopAudio();
  await startAudio().catch(() => undefined);
}
