// What the 60 ms network sender does with the PCM collected so far. The back
// end forwards audio to the radio in 20 ms units, so only whole units are
// posted and the remainder waits for the next turn. No Web Audio here.

import type { PcmParts } from './tx-types';

/** One 20 ms unit at 48 kHz. */
export const BLOCK = 960;
/** Below this many samples the sender waits. */
export const MIN_SEND = 2 * BLOCK;
export const SEND_MS = 60;
/** A block counts as sound when a sample it is checked at reaches this magnitude. */
export const SOUND_LEVEL = 30;
/** Silence check looks at every 16th sample: enough for speech and tones, cheap. */
export const SOUND_STRIDE = 16;

export function addPcm(q: PcmParts, pcm: Int16Array): void {
  if (!pcm.length) return;
  q.parts.push(pcm);
  q.count += pcm.length;
}

/** Removes and returns the largest whole number of units; null while fewer than MIN_SEND samples are held. */
export function takeBlock(q: PcmParts): Int16Array | null {
  if (q.count < MIN_SEND) return null;
  const all = new Int16Array(q.count);
  let at = 0;
  for (const p of q.parts) {
    all.set(p, at);
    at += p.length;
  }
  const n = Math.floor(q.count / BLOCK) * BLOCK;
  const rest = all.slice(n);
  q.parts = rest.length ? [rest] : [];
  q.count = rest.length;
  return all.subarray(0, n);
}

/** Some checked sample reaches SOUND_LEVEL in magnitude. */
export function audible(pcm: Int16Array): boolean {
  for (let i = 0; i < pcm.length; i += SOUND_STRIDE) if (Math.abs(pcm[i] as number) >= SOUND_LEVEL) return true;
  return false;
}

export type SendStep = { kind: 'wait' } | { kind: 'send'; pcm: Int16Array } | { kind: 'drop'; samples: number };

/**
 * One turn of the sender. While receiving the sink still produces (silent)
 * audio: it is dropped, but sound is sent even before the radio reports
 * transmit, so that the start of a transmission is not cut.
 */
export function senderStep(q: PcmParts, transmitting: boolean): SendStep {
  const pcm = takeBlock(q);
  if (!pcm) return { kind: 'wait' };
  if (!transmitting && !audible(pcm)) return { kind: 'drop', samples: pcm.length };
  return { kind: 'send', pcm };
}
