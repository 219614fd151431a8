// Processor module of the network audio (runs on the audio thread): the
// receive source fed with chunks from the page (ic7-netsrc) and the transmit
// tap that hands the page 960-sample blocks of its input (ic7-netsink).

import { BlockCollector } from './blocks';
import { JitterQueue } from './jitter';
import { scope } from './worklet-types';

export const NETSINK_BLOCK = 960;

class Ic7NetSrc extends scope.AudioWorkletProcessor {
  private readonly q = new JitterQueue(scope.sampleRate);

  constructor() {
    super();
    this.port.onmessage = (ev) => {
      if (ev.data instanceof Float32Array) this.q.push(ev.data);
    };
  }

  process(_inputs: Float32Array[][], outputs: Float32Array[][]): boolean {
    const out = outputs[0];
    const first = out?.[0];
    if (!out || !first) return true;
    this.q.pull(first);
    for (let c = 1; c < out.length; c++) out[c]?.set(first);
    return true;
  }
}

class Ic7NetSink extends scope.AudioWorkletProcessor {
  private readonly blocks = new BlockCollector(NETSINK_BLOCK, (b) => this.port.postMessage(b, [b.buffer]));

  private silence = new Float32Array(128);

  process(inputs: Float32Array[][], outputs: Float32Array[][]): boolean {
    // With nothing playing into it the input has no channels: that is
    // silence, and it must flow too, or the end of the last sound would stay
    // here until the next one.
    const quantum = outputs[0]?.[0]?.length ?? 128;
    if (this.silence.length !== quantum) this.silence = new Float32Array(quantum);
    this.blocks.pushAll(inputs[0]?.[0] ?? this.silence);
    for (const ch of outputs[0] ?? []) ch.fill(0);
    return true;
  }
}

scope.registerProcessor('ic7-netsrc', Ic7NetSrc as unknown as Parameters<typeof scope.registerProcessor>[1]);
scope.registerProcessor('ic7-netsink', Ic7NetSink as unknown as Parameters<typeof scope.registerProcessor>[1]);
