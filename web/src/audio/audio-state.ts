// The receive audio's share of the page state: Web Audio objects and flags
// that cannot live in the serialisable state record `S`.

import type { DecKey } from './dec-table';

export type AudioSource = 'capture' | 'net';

export interface AudioState {
  /** Audio running (capture or network). */
  audioOn: boolean;
  /** The one context of the page, created once and kept across stops. */
  actx: AudioContext | null;
  /** The capture stream; null for network audio. */
  stream: MediaStream | null;
  src: AudioNode | null;
  analyser: AnalyserNode | null;
  /** The analyser's 2048 bins, dB. */
  fbuf: Float32Array<ArrayBuffer> | null;
  monGain: GainNode | null;
  monitor: boolean;
  cwNode: AudioWorkletNode | null;
  tapNode: AudioWorkletNode | null;
  /** Silent output that keeps the processors pulled by the graph. */
  cwSink: GainNode | null;
  workletLoaded: boolean;
  netAbort: AbortController | null;
  wfRunning: boolean;
  frame: number;
  /** Key of the active decoder tab. */
  decoder: DecKey;
  mrec: MediaRecorder | null;
  chunks: Blob[];
  /** Where the running audio comes from. */
  source: AudioSource | null;
  /** The radio is transmitting: the monitor stays muted. */
  txMuted: boolean;
}

export const AUD: AudioState = {
  audioOn: false,
  actx: null,
  stream: null,
  src: null,
  analyser: null,
  fbuf: null,
  monGain: null,
  monitor: false,
  cwNode: null,
  tapNode: null,
  cwSink: null,
  workletLoaded: false,
  netAbort: null,
  wfRunning: false,
  frame: 0,
  decoder: 'cw',
  mrec: null,
  chunks: [],
  source: null,
  txMuted: false,
};
