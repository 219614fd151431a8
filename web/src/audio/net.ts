// Receive audio from the back end when the radio is on the network: raw
// 16-bit PCM at 48 kHz, fed to the network source processor.

import { NATIVE, TOKEN_HEADER, withToken } from '../core/api';
import { log } from '../core/log';
import { tr } from '../core/tr';
import { AUD } from './audio-state';
import { currentGeneration, overtaken } from './capture';
import { startDrawLoop } from './draw';
import { buildGraph, ensureContext, teardownGraph } from './graph';
import { NET_RATE, PcmJoiner, resampleLinear } from './pcm';
import { CLICK_HINT, renderAudioUi, setNote } from './ui';
import { loadNetWorklet } from './worklets';

export const NET_AUDIO_PATH = '/api/lan/audio';

/** Turns one received chunk into floats at the context rate. */
export function netChunk(joiner: PcmJoiner, bytes: Uint8Array, rate: number): Float32Array<ArrayBuffer> {
  const x = joiner.push(bytes);
  return rate === NET_RATE ? x : resampleLinear(x, NET_RATE, rate);
}

export async function startNetAudio(): Promise<void> {
  const gen = currentGeneration();
  const ctx = await ensureContext();
  try {
    if (!NATIVE) throw new Error(tr('Disponibile solo nel programma'));
    if (!ctx.audioWorklet) throw new Error('AudioWorklet');
    await loadNetWorklet(ctx);
  } catch (e) {
    log('err', `Audio: ${e instanceof Error ? e.message : String(e)}`);
    throw e;
  }
  if (overtaken(gen)) return;
  const node = new AudioWorkletNode(ctx, 'ic7-netsrc', { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1] });
  AUD.stream = null;
  AUD.source = 'net';
  await buildGraph(ctx, node);
  if (overtaken(gen)) {
    teardownGraph();
    return;
  }
  AUD.audioOn = true;
  setNote(`${tr('Audio dalla rete (server della radio, 48 kHz) ·')} ${ctx.sampleRate} Hz. ${tr(CLICK_HINT)}`);
  renderAudioUi();
  startDrawLoop();
  const abort = new AbortController();
  AUD.netAbort = abort;
  pump(node, NATIVE.token, ctx.sampleRate, abort.signal).catch((e: unknown) => {
    if (abort.signal.aborted) return;
    log('warn', `${tr('Audio di rete interrotto:')} ${e instanceof Error ? e.message : String(e)}`);
  });
}

async function pump(node: AudioWorkletNode, token: string, rate: number, signal: AbortSignal): Promise<void> {
  const res = await fetch(withToken(NET_AUDIO_PATH, token), { headers: { [TOKEN_HEADER]: token }, cache: 'no-store', signal });
  if (!res.ok || !res.body) throw new Error(`HTTP ${res.status}`);
  const reader = res.body.getReader();
  const joiner = new PcmJoiner();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) throw new Error(tr('flusso terminato'));
    const x = netChunk(joiner, value, rate);
    if (x.length) node.port.postMessage(x, [x.buffer]);
  }
}
