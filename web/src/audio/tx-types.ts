/** The mode and DATA flag before a transmission switched DATA on. */
export interface DataState {
  mode: number;
  data: boolean;
  /** The DATA flag was changed for the transmission. */
  changed: boolean;
}

/** 16-bit PCM collected for the network, waiting for the sender. */
export interface PcmParts {
  parts: Int16Array[];
  /** Samples held in `parts`. */
  count: number;
}

/** An output towards the radio: its context and the level node everything plays into. */
export interface TxOutput {
  ctx: AudioContext;
  gain: GainNode;
}

/** The network output: the level node feeds the sink processor, whose blocks become PCM parts. */
export interface LanOutput extends TxOutput, PcmParts {
  sink: AudioWorkletNode;
}

/** The state of the transmit audio path. */
export interface TxAudio {
  /** The context and level node in use. */
  ctx: AudioContext | null;
  gain: GainNode | null;
  /** Created once, on the first USB transmission. */
  usb: TxOutput | null;
  /** Created once, on the first network transmission. */
  lan: LanOutput | null;
  /** Output device id applied to the USB context ("" none yet). */
  sink: string;
  /** A page transmission is in progress: set and cleared by the transmitting features. */
  busy: boolean;
  /** The sound being played, so that it can be stopped. */
  curSrc: AudioBufferSourceNode | null;
  /** PC microphone capture and its node, while speech from the PC is on. */
  mic: MediaStream | null;
  micSrc: MediaStreamAudioSourceNode | null;
}

/** Network transmit counters, for the developer tools and the browser tests. */
export interface TxNetStats {
  /** POSTs issued to /api/lan/tx. */
  posts: number;
  samplesPosted: number;
  /** Date.now() of the last POST, 0 before the first. */
  lastPostAt: number;
  /** Blocks of silence dropped while receiving. */
  dropped: number;
}
