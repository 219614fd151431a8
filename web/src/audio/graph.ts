// The receive graph, the same for capture and network audio:
// source → analyser, source → monitor gain → output, and the processors
// (tone magnitude and decoder stream) pulled through a silent sink.

import { log } from '../core/log';
import { SET } from '../core/settings';
import { AUD } from './audio-state';
import { decHooks } from './dec-hooks';
import { dspFeed, sendGate } from './decoders';
import { monitorLevel } from './monitor';
import { loadTapWorklet } from './worklets';

export const RESUME_WAIT_MS = 1500;

const msg = (e: unknown): string => (e instanceof Error ? e.message : String(e));

/** The page's one AudioContext, created on first need and resumed (waiting at most 1.5 s). */
export async function ensureContext(): Promise<AudioContext> {
  AUD.actx ??= new AudioContext({ latencyHint: 'interactive' });
  const ctx = AUD.actx;
  if (ctx.state === 'suspended') {
    let timer: ReturnType<typeof setTimeout> | undefined;
    await Promise.race([
      ctx.resume().catch(() => undefined),
      new Promise<void>((r) => (timer = setTimeout(r, RESUME_WAIT_MS))),
    ]);
    clearTimeout(timer);
  }
  return ctx;
}

type SinkCtx = AudioContext & { setSinkId?: (id: string) => Promise<void> };

/** Builds the graph from `src` and starts the processors. */
export async function buildGraph(ctx: AudioContext, src: AudioNode): Promise<void> {
  AUD.src = src;
  const an = ctx.createAnalyser();
  an.fftSize = 4096;
  an.smoothingTimeConstant = 0.15;
  an.minDecibels = -150;
  an.maxDecibels = 0;
  src.connect(an);
  AUD.analyser = an;
  AUD.fbuf = new Float32Array(an.frequencyBinCount);
  const mon = ctx.createGain();
  mon.gain.value = monitorLevel();
  src.connect(mon);
  mon.connect(ctx.destination);
  AUD.monGain = mon;
  const sink = ctx as SinkCtx;
  if (typeof sink.setSinkId === 'function') {
    sink.setSinkId(SET.audioOut).catch((e: unknown) => log('warn', `Uscita audio non applicabile: ${msg(e)}`));
  }
  await setupCw(ctx, src);
}

/** The Goertzel and resampler processors; without AudioWorklet the page goes on without them. */
export async function setupCw(ctx: AudioContext, src: AudioNode): Promise<void> {
  if (!ctx.audioWorklet) {
    log('warn', 'AudioWorklet non disponibile: decoder CW disattivato');
    return;
  }
  try {
    await loadTapWorklet(ctx);
    AUD.workletLoaded = true;
    if (!AUD.cwSink) {
      AUD.cwSink = ctx.createGain();
      AUD.cwSink.gain.value = 0;
      AUD.cwSink.connect(ctx.destination);
    }
    const cw = new AudioWorkletNode(ctx, 'ic7-goertzel');
    const tap = new AudioWorkletNode(ctx, 'ic7-tap');
    src.connect(cw);
    src.connect(tap);
    cw.connect(AUD.cwSink);
    tap.connect(AUD.cwSink);
    cw.port.onmessage = (ev: MessageEvent<{ m: number; ms: number }>) => decHooks.cwMagnitude(ev.data.m, ev.data.ms);
    cw.port.postMessage({ f: decHooks.cwTone() });
    tap.port.onmessage = (ev: MessageEvent<Float32Array>) => dspFeed(ev.data);
    AUD.cwNode = cw;
    AUD.tapNode = tap;
    sendGate();
  } catch (e) {
    log('err', `Decoder non avviati: ${msg(e)}`);
  }
}

/** Disconnects and forgets the nodes rebuilt at each start; the context and the sink stay. */
export function teardownGraph(): void {
  for (const n of [AUD.src, AUD.cwNode, AUD.tapNode, AUD.monGain, AUD.analyser]) {
    try {
      n?.disconnect();
    } catch {
      // already disconnected
    }
  }
  if (AUD.cwNode) AUD.cwNode.port.onmessage = null;
  if (AUD.tapNode) AUD.tapNode.port.onmessage = null;
  AUD.src = AUD.cwNode = AUD.tapNode = AUD.monGain = AUD.analyser = null;
}
