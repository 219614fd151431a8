// The transmit audio path towards the radio (USB sound device or network).

import type { DataState } from './tx-types';

export type { DataState } from './tx-types';

/** Switches the radio to the DATA variant of its mode when needed; returns what it was. */
export async function dataOnForTx(): Promise<DataState> {
  return { mode: 0, data: false, changed: false };
}

/** Puts back the mode and DATA flag remembered by dataOnForTx. */
export async function dataRestore(_prev: DataState): Promise<void> {}

/** Connects the PC microphone to the audio output towards the radio. */
export async function pcVoiceOn(): Promise<void> {}

/** Releases the PC microphone. */
export function pcVoiceOff(): void {}
