// Transmit audio through the radio's USB sound device: a context of its own
// whose output is switched to the device towards the radio.

import { SET } from '../core/settings';
import { withTimeout } from '../core/timeout';
import { tr } from '../core/tr';
import { radioDef } from '../panel/radios';
import { isRadioAudio } from './radio-audio';
import { TXA } from './tx-state';
import type { TxOutput } from './tx-types';

export const NO_RADIO_OUT = 'scegli in Impostazioni l\'uscita audio verso la radio («Altoparlanti 7300 / USB Audio CODEC»)';
export const NO_SINK_CHOICE = 'questo browser non permette di scegliere l\'uscita audio verso la radio';

/** How long a suspended context may take to resume before we go on anyway. */
export const RESUME_MS = 1000;

/** Browser entries that stand for whatever the system picks, never the radio itself. */
const PSEUDO_DEVICES = ['default', 'communications'];

type SinkContext = AudioContext & { setSinkId?: (id: string) => Promise<void> };

/** The first real audio output whose name looks like the chosen radio's sound device; "" when there is none. */
export function pickRadioOut(devices: readonly MediaDeviceInfo[]): string {
  const def = radioDef();
  const dev = devices.find((d) => d.kind === 'audiooutput' && !PSEUDO_DEVICES.includes(d.deviceId) && isRadioAudio(d.label, def));
  return dev?.deviceId ?? '';
}

/** The output device towards the radio: the chosen one, else the one that looks like the radio, else "". */
export async function radioOutId(): Promise<string> {
  if (SET.txOut) return SET.txOut;
  const md = typeof navigator === 'undefined' ? undefined : navigator.mediaDevices;
  if (!md?.enumerateDevices) return '';
  try {
    return pickRadioOut(await md.enumerateDevices());
  } catch {
    return '';
  }
}

/** Resumes a suspended context, waiting at most `ms`: a context that will not start yet is used as it is. */
export async function resumeWithin(ctx: AudioContext, ms: number): Promise<void> {
  if (ctx.state !== 'suspended') return;
  await withTimeout(ctx.resume(), ms, 'resume').catch(() => undefined);
}

/** The USB output with its device applied; fails with a message the operator can act on. */
export async function usbOutput(): Promise<TxOutput> {
  if (!TXA.usb) {
    const ctx = new AudioContext({ latencyHint: 'interactive' });
    const gain = ctx.createGain();
    gain.connect(ctx.destination);
    TXA.usb = { ctx, gain };
  }
  const out = TXA.usb;
  const id = await radioOutId();
  if (!id) throw new Error(tr(NO_RADIO_OUT));
  if (id !== TXA.sink) {
    const ctx: SinkContext = out.ctx;
    if (typeof ctx.setSinkId !== 'function') throw new Error(tr(NO_SINK_CHOICE));
    await ctx.setSinkId(id);
    TXA.sink = id;
  }
  return out;
}
