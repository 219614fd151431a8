// One transmission of page audio, the way every transmitting feature does it:
// claim the audio path, make sure there is an output before keying, DATA on,
// key, play, unkey, DATA back, release. Whatever fails, the radio is unkeyed.

import { S } from '../core/state';
import { tr } from '../core/tr';
import { canTx, setPtt } from '../panel/ptt';
import { type DataState, TXA, dataOnForTx, dataRestore, playOnRadio, txContext } from './tx';

/** Plays `samples` (at `rate`) on the air; rejects with the reason when it could not. */
export async function transmitAudio(samples: Float32Array, rate: number): Promise<void> {
  if (TXA.busy) throw new Error(tr('Trasmissione già in corso'));
  if (!S.connected) throw new Error(tr('Radio non connessa'));
  if (!canTx()) throw new Error(tr('Abilita i comandi TX nelle impostazioni'));
  TXA.busy = true;
  let prev: DataState | null = null;
  try {
    await txContext(); // no output towards the radio: fail before keying
    prev = await dataOnForTx();
    await setPtt(true);
    if (!S.tx) throw new Error(tr('La radio non è andata in trasmissione'));
    await playOnRadio(samples, rate);
  } finally {
    if (S.tx) await setPtt(false);
    if (prev) await dataRestore(prev);
    TXA.busy = false;
  }
}
