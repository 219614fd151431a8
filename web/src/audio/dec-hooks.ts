// Where the decoder host hands over to decoders built elsewhere (CW, voice,
// the Lumaro chat, the decoder factories). Each sets its own entries.

import type { DecKey, Decoder } from './dec-table';

export interface DecHooks {
  /** Current CW tone, Hz. */
  cwTone(): number;
  /** A tone magnitude from the Goertzel processor (every `ms` ms). */
  cwMagnitude(m: number, ms: number): void;
  /** Tone set by hand from a waterfall click (automatic tracking goes off). */
  cwSetTone(hz: number): void;
  /** Automatic tone search, every 20 drawn frames. */
  cwAutoTone(): void;
  /** "Pulisci" on the CW tab: symbol and last-character time. */
  cwClear(): void;
  /** Decoder stream blocks for the voice transcription. */
  voiceFeed(block: Float32Array): void;
  startVoice(): void;
  stopVoice(): void;
  redrawChat(): void;
  /** "Pulisci" on the Hell tab: the image. */
  hellClear(): void;
}

const none = (): void => undefined;

export const decHooks: DecHooks = {
  cwTone: () => 700,
  cwMagnitude: none,
  cwSetTone: none,
  cwAutoTone: none,
  cwClear: none,
  voiceFeed: none,
  startVoice: none,
  stopVoice: none,
  redrawChat: none,
  hellClear: none,
};

export type DecoderFactory = (key: DecKey) => Decoder | Decoder[] | null;

const factories = new Map<DecKey, DecoderFactory>();

/** A decoder module announces how to build its tab's decoder (an array: automatic APRS runs two). */
export function registerDecoder(key: DecKey, make: DecoderFactory): void {
  factories.set(key, make);
}

export const decoderFactory = (key: DecKey): DecoderFactory | undefined => factories.get(key);
