// Float audio to the back end's transmit format: 48 kHz, 16-bit signed,
// little-endian, mono. No Web Audio here.

import { NET_RATE, resampleLinear } from './pcm';

export const PCM_FULL = 32767;

/** round(x × 32767), clamped to ±32767. */
export function toPcm16(x: Float32Array): Int16Array {
  const out = new Int16Array(x.length);
  for (let i = 0; i < x.length; i++) {
    const v = Math.round((x[i] as number) * PCM_FULL);
    out[i] = v > PCM_FULL ? PCM_FULL : v < -PCM_FULL ? -PCM_FULL : v;
  }
  return out;
}

/** The request body: explicitly little-endian, whatever the machine's byte order. */
export function pcmBytes(pcm: Int16Array): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(pcm.length * 2);
  const view = new DataView(bytes.buffer);
  for (let i = 0; i < pcm.length; i++) view.setInt16(i * 2, pcm[i] as number, true);
  return bytes;
}

/** Gain of the level node for a level in percent: /100, clamped to 0..1 (unusable values give the default 50 %). */
export function txGain(level: unknown): number {
  const pct = typeof level === 'number' && Number.isFinite(level) ? level : 50;
  return Math.min(1, Math.max(0, pct / 100));
}

/** A block from the network sink as PCM for the back end, resampled first when the context is not at 48 kHz. */
export function lanPcm(block: Float32Array, rate: number): Int16Array {
  return toPcm16(rate === NET_RATE ? block : resampleLinear(block, rate, NET_RATE));
}
