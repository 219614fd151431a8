// The decoder host: the active tab's decoder, the gate of the decoder stream,
// where each 12 kHz block goes, and the centre set from a waterfall click.

import { log } from '../core/log';
import { SET, saveSet } from '../core/settings';
import { toast } from '../core/toast';
import { tr } from '../core/tr';
import { slotFeed } from '../ftx/slot';
import { AUD } from './audio-state';
import { decHooks, decoderFactory } from './dec-hooks';
import { DSP_TYPES, FC_KEYS, type DecKey, type Decoder } from './dec-table';
import { decMarkers as markersFor } from './markers';
import type { Marker } from './paint';
import { DSP_FS } from './resample';

let current: Decoder | null = null;
/** The second decoder of automatic APRS. */
let second: Decoder | null = null;

export interface DspCounters {
  key: string;
  blocks: number;
  samples: number;
  rate: number;
  /** performance.now() of the first and the latest block. */
  first: number;
  last: number;
  /** Main-thread time spent handing the blocks to the decoder, in ms. */
  busyMs: number;
}

export const dspStats: DspCounters = { key: 'cw', blocks: 0, samples: 0, rate: DSP_FS, first: 0, last: 0, busyMs: 0 };

export const activeDecoder = (): Decoder | null => current;

/** The gate of the decoder stream follows the active tab. */
export const gateOn = (): boolean => DSP_TYPES.has(AUD.decoder);

export function sendGate(): void {
  AUD.tapNode?.port.postMessage({ on: gateOn() });
}

/** Builds the decoder of a tab, dropping the previous one, and sets the gate. */
export function createDecoder(key: DecKey): void {
  for (const d of [current, second]) d?.dispose?.();
  current = second = null;
  const made = decoderFactory(key)?.(key) ?? null;
  if (Array.isArray(made)) [current = null, second = null] = made;
  else current = made;
  Object.assign(dspStats, { key, blocks: 0, samples: 0, first: 0, last: 0, busyMs: 0 });
  sendGate();
}

function led(key: DecKey): void {
  const pane = document.getElementById(`pane-${key}`);
  if (!pane) return;
  if (key === 'rtty' || key === 'psk') pane.querySelector('[data-sig]')?.classList.toggle('on', !!current?.on);
  if (key === 'olivia') {
    const q = current?.quality ?? 0;
    const el = pane.querySelector('[data-quality]');
    if (el) el.textContent = q > 0.05 ? `${Math.min(100, Math.round(q * 100))} %` : '—';
  }
}

/** Each 600-sample block of the decoder stream. */
export function dspFeed(block: Float32Array): void {
  const key = AUD.decoder;
  const now = performance.now();
  dspStats.blocks++;
  dspStats.samples += block.length;
  if (!dspStats.first) dspStats.first = now;
  dspStats.last = now;
  try {
    if (key === 'ft8' || key === 'wspr') slotFeed(block);
    else if (key === 'voice') decHooks.voiceFeed(block);
    else feedDecoder(key, block);
  } finally {
    dspStats.busyMs += performance.now() - now;
  }
}

function feedDecoder(key: DecKey, block: Float32Array): void {
  try {
    current?.process(block);
    second?.process(block);
  } catch (e) {
    log('err', `Decoder ${key}: ${e instanceof Error ? e.message : String(e)}`);
    current = second = null;
  }
  led(key);
}

/** A click on the audio spectrum or waterfall: the active decoder's centre. */
export function setDecCenter(hz: number): void {
  const key = AUD.decoder;
  if (key === 'cw') {
    decHooks.cwSetTone(hz);
    AUD.cwNode?.port.postMessage({ f: hz });
    toast(`${tr('Tono decoder CW:')} ${hz} Hz`);
    return;
  }
  const fc = FC_KEYS[key];
  if (!fc) return;
  SET[fc.key] = hz;
  saveSet();
  if (current?.setFc) current.setFc(hz);
  else createDecoder(key);
  toast(`${tr('Centro decoder:')} ${hz} Hz`);
}

/** Sends the CW tone to the Goertzel processor (the CW decoder calls it when the tone moves). */
export function setCwTone(hz: number): void {
  AUD.cwNode?.port.postMessage({ f: hz });
}

export function decMarkers(): Marker[] {
  return markersFor({ key: AUD.decoder, decoder: current, cwTone: decHooks.cwTone(), wfMax: SET.wfMax, set: SET });
}
