// Processor module of the receive graph (runs on the audio thread): the CW
// tone magnitude (ic7-goertzel) and the 12 kHz decoder stream (ic7-tap).

import { Goertzel, GOERTZEL_MS } from './goertzel';
import { TapResampler } from './resample';
import { scope } from './worklet-types';

class Ic7Goertzel extends scope.AudioWorkletProcessor {
  private readonly g: Goertzel;

  constructor() {
    super();
    this.g = new Goertzel(scope.sampleRate, 700, (m) => this.port.postMessage({ m, ms: GOERTZEL_MS }));
    this.port.onmessage = (ev) => {
      const f = (ev.data as { f?: unknown }).f;
      if (typeof f === 'number' && f > 0) this.g.setFreq(f);
    };
  }

  process(inputs: Float32Array[][]): boolean {
    const x = inputs[0]?.[0];
    if (x) this.g.process(x);
    return true;
  }
}

class Ic7Tap extends scope.AudioWorkletProcessor {
  private on = false;
  private readonly r: TapResampler;

  constructor() {
    super();
    this.r = new TapResampler(scope.sampleRate, (block) => this.port.postMessage(block, [block.buffer]));
    this.port.onmessage = (ev) => {
      const on = (ev.data as { on?: unknown }).on;
      if (typeof on === 'boolean') this.on = on;
    };
  }

  process(inputs: Float32Array[][]): boolean {
    const x = inputs[0]?.[0];
    if (x && this.on) this.r.process(x);
    return true;
  }
}

scope.registerProcessor('ic7-goertzel', Ic7Goertzel as unknown as Parameters<typeof scope.registerProcessor>[1]);
scope.registerProcessor('ic7-tap', Ic7Tap as unknown as Parameters<typeof scope.registerProcessor>[1]);
