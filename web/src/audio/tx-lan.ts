// Transmit audio for a radio on the network: the graph is pulled by a silent
// output, a sink processor hands every 960 samples to the page, and every
// 60 ms the whole 20 ms units collected are posted to the back end.

import { NATIVE, TOKEN_HEADER } from '../core/api';
import { S } from '../core/state';
import { NET_RATE } from './pcm';
import { lanPcm, pcmBytes } from './tx-pcm';
import { SEND_MS, addPcm, senderStep } from './tx-sender';
import { TXA, TX_NET } from './tx-state';
import type { LanOutput } from './tx-types';
import { loadNetWorklet } from './worklets';

export const LAN_TX_PATH = '/api/lan/tx';
export const NET_SINK = 'ic7-netsink';

let opening: Promise<LanOutput> | null = null;

function post(pcm: Int16Array): void {
  TX_NET.posts++;
  TX_NET.samplesPosted += pcm.length;
  TX_NET.lastPostAt = Date.now();
  const headers = { [TOKEN_HEADER]: NATIVE?.token ?? '', 'Content-Type': 'application/octet-stream' };
  // A lost block is a short gap on the air; retrying would only delay what follows.
  fetch(LAN_TX_PATH, { method: 'POST', headers, body: pcmBytes(pcm), cache: 'no-store' }).catch(() => undefined);
}

function sendTurn(out: LanOutput): void {
  const step = senderStep(out, S.tx);
  if (step.kind === 'send') post(step.pcm);
  else if (step.kind === 'drop') TX_NET.dropped++;
}

async function open(): Promise<LanOutput> {
  const ctx = new AudioContext({ sampleRate: NET_RATE, latencyHint: 'interactive' });
  try {
    await loadNetWorklet(ctx);
    const gain = ctx.createGain();
    const sink = new AudioWorkletNode(ctx, NET_SINK);
    const silent = ctx.createGain();
    silent.gain.value = 0;
    gain.connect(sink);
    sink.connect(silent);
    silent.connect(ctx.destination);
    const out: LanOutput = { ctx, gain, sink, parts: [], count: 0 };
    sink.port.onmessage = (e: MessageEvent<Float32Array>) => addPcm(out, lanPcm(e.data, ctx.sampleRate));
    setInterval(() => sendTurn(out), SEND_MS);
    return out;
  } catch (e) {
    void ctx.close().catch(() => undefined);
    throw e;
  }
}

/** The network output, built on first use and kept for the page's life. */
export async function lanOutput(): Promise<LanOutput> {
  if (TXA.lan) return TXA.lan;
  // Two transmitters asking at once share one build; a failed build can be retried.
  opening ??= open().finally(() => (opening = null));
  TXA.lan = await opening;
  return TXA.lan;
}
