// The processor modules as the page ships them, run in a stand-in for the
// audio thread's global scope.
import { runInNewContext } from 'node:vm';
import { beforeAll, describe, expect, it } from 'vitest';
import { buildWorklet } from '../build.mjs';

interface Port {
  sent: Array<{ msg: unknown; transfer: unknown[] }>;
  postMessage(msg: unknown, transfer?: unknown[]): void;
  onmessage: ((ev: { data: unknown }) => void) | null;
}
interface Proc {
  port: Port;
  process(inputs: Float32Array[][], outputs: Float32Array[][], p: Record<string, never>): boolean;
}
type Scope = { processors: Record<string, new () => Proc>; Float32Array: Float32ArrayConstructor };

async function load(file: string, sampleRate: number): Promise<Scope> {
  const { text } = await buildWorklet(file);
  const processors: Record<string, new () => Proc> = {};
  const scope: Record<string, unknown> = {
    sampleRate,
    registerProcessor: (name: string, ctor: new () => Proc) => (processors[name] = ctor),
  };
  runInNewContext(
    `globalThis.AudioWorkletProcessor = class { constructor() { const sent = []; this.port = { sent, onmessage: null, postMessage(msg, transfer = []) { sent.push({ msg, transfer }); } }; } };`,
    scope,
  );
  runInNewContext(text, scope);
  return { processors, Float32Array: runInNewContext('Float32Array', scope) };
}

const QUANTUM = 128;

describe('receive processors', () => {
  let tap: Scope;
  beforeAll(async () => {
    tap = await load('audio/worklet-tap.ts', 44100);
  }, 30_000);

  it('registers ic7-goertzel and ic7-tap under their class names', () => {
    expect(Object.keys(tap.processors)).toEqual(['ic7-goertzel', 'ic7-tap']);
    expect(tap.processors['ic7-tap']?.name).toBe('Ic7Tap');
    expect(tap.processors['ic7-goertzel']?.name).toBe('Ic7Goertzel');
  });

  it('posts 600-sample blocks by transfer only while the gate is on', () => {
    const p = new (tap.processors['ic7-tap'] as new () => Proc)();
    const feed = (quanta: number): void => {
      for (let i = 0; i < quanta; i++) expect(p.process([[new tap.Float32Array(QUANTUM)]], [[]], {})).toBe(true);
    };
    feed(400);
    expect(p.port.sent).toEqual([]);
    p.port.onmessage?.({ data: { on: true } });
    feed(Math.ceil((44100 * 2) / QUANTUM)); // 2 s
    expect(p.port.sent.length).toBe(40);
    for (const { msg, transfer } of p.port.sent) {
      expect((msg as Float32Array).length).toBe(600);
      expect(transfer).toEqual([(msg as Float32Array).buffer]);
    }
    p.port.onmessage?.({ data: { on: false } });
    feed(400);
    expect(p.port.sent.length).toBe(40);
  });

  it('reports the tone magnitude every 8 ms and follows a new tone', () => {
    const p = new (tap.processors['ic7-goertzel'] as new () => Proc)();
    p.port.onmessage?.({ data: { f: 1000 } });
    let n = 0;
    for (let q = 0; q < 100; q++) {
      const x = new tap.Float32Array(QUANTUM);
      for (let i = 0; i < QUANTUM; i++, n++) x[i] = 0.5 * Math.sin((2 * Math.PI * 1000 * n) / 44100);
      p.process([[x]], [[]], {});
    }
    const msgs = p.port.sent.map((s) => s.msg as { m: number; ms: number });
    expect(msgs.length).toBe(Math.floor((100 * QUANTUM) / 353));
    expect(msgs[5]).toEqual({ m: expect.closeTo(0.25, 1), ms: 8 });
  });
});

describe('network processors', () => {
  let net: Scope;
  beforeAll(async () => {
    net = await load('audio/worklet-net.ts', 48000);
  }, 30_000);

  it('plays queued chunks after the prebuffer and silence when dry', () => {
    const p = new (net.processors['ic7-netsrc'] as new () => Proc)();
    const out = (): Float32Array => {
      const o = new net.Float32Array(QUANTUM).fill(9);
      p.process([], [[o]], {});
      return o;
    };
    p.port.onmessage?.({ data: new net.Float32Array(0.12 * 48000 - 1).fill(0.25) });
    expect(out().every((v) => v === 0)).toBe(true);
    p.port.onmessage?.({ data: new net.Float32Array(1).fill(0.25) });
    expect(out().every((v) => v === 0.25)).toBe(true);
  });

  it('hands the page its input in 960-sample blocks by transfer and outputs silence', () => {
    const p = new (net.processors['ic7-netsink'] as new () => Proc)();
    let n = 0;
    for (let q = 0; q < 16; q++) {
      const x = new net.Float32Array(QUANTUM).map(() => n++);
      const o = new net.Float32Array(QUANTUM).fill(1);
      p.process([[x]], [[o]], {});
      expect(o.every((v) => v === 0)).toBe(true);
    }
    expect(p.port.sent.length).toBe(2);
    const [a, b] = p.port.sent.map((s) => s.msg as Float32Array);
    expect(a?.[0]).toBe(0);
    expect(b?.[0]).toBe(960);
    expect(b?.[959]).toBe(1919);
    expect(p.port.sent[0]?.transfer).toEqual([a?.buffer]);
  });

  it('counts an input with no channels (nothing playing into it) as silence, so the last sound is flushed', () => {
    const p = new (net.processors['ic7-netsink'] as new () => Proc)();
    const o = new net.Float32Array(QUANTUM);
    p.process([[new net.Float32Array(QUANTUM).fill(0.5)]], [[o]], {}); // the end of a sound
    for (let q = 0; q < 7; q++) p.process([[]], [[o]], {}); // it has stopped: no channels
    expect(p.port.sent.length).toBe(1);
    const block = p.port.sent[0]?.msg as Float32Array;
    expect(block.slice(0, QUANTUM).every((v) => v === 0.5)).toBe(true);
    expect(block.slice(QUANTUM).every((v) => v === 0)).toBe(true);
  });
});
