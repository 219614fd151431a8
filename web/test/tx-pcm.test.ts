// Transmit audio for a network radio: float to PCM, and what the 60 ms sender posts.
import { describe, expect, it } from 'vitest';
import { lanPcm, pcmBytes, toPcm16, txGain } from '../src/audio/tx-pcm';
import { BLOCK, MIN_SEND, addPcm, audible, senderStep, takeBlock } from '../src/audio/tx-sender';
import type { PcmParts } from '../src/audio/tx-types';

const queue = (...sizes: number[]): PcmParts => {
  const q: PcmParts = { parts: [], count: 0 };
  let v = 0;
  for (const n of sizes) addPcm(q, Int16Array.from({ length: n }, () => v++ % 30000));
  return q;
};

describe('float to 16-bit PCM', () => {
  it.each([
    [0, 0],
    [0.5, 16384], // 16383.5 rounds up
    [-0.5, -16383], // -16383.5 rounds towards +∞
    [1, 32767],
    [-1, -32767],
    [1.7, 32767],
    [-3, -32767],
    [1e-5, 0],
  ])('%d → %d', (x, want) => {
    expect(toPcm16(Float32Array.of(x))[0]).toBe(want);
  });

  it('is written little-endian', () => {
    expect([...pcmBytes(Int16Array.of(0x0102, -2, 32767))]).toEqual([0x02, 0x01, 0xfe, 0xff, 0xff, 0x7f]);
  });

  it.each([
    [50, 0.5],
    [100, 1],
    [0, 0],
    [150, 1],
    [-10, 0],
    [Number.NaN, 0.5],
    ['80', 0.5],
  ])('level %s %% gives gain %d', (level, gain) => {
    expect(txGain(level)).toBe(gain);
  });
});

describe('resampling to 48 kHz', () => {
  it('keeps the rate ratio over a second of 960-sample blocks at 44100 Hz', () => {
    let inN = 0;
    let outN = 0;
    while (inN < 44100) {
      const block = Float32Array.from({ length: BLOCK }, (_, i) => Math.sin((2 * Math.PI * 1000 * (inN + i)) / 44100) * 0.5);
      outN += lanPcm(block, 44100).length;
      inN += BLOCK;
    }
    expect(outN / inN).toBeCloseTo(48000 / 44100, 3);
  });

  it('interpolates a ramp onto the 48 kHz grid', () => {
    const ramp = Float32Array.from({ length: 441 }, (_, i) => i / 1000);
    const pcm = lanPcm(ramp, 44100);
    expect(pcm.length).toBe(480);
    // Output i sits at input position i × 44100/48000: the ramp's value there.
    const rampAt = (i: number): number => ((i * 44100) / 48000 / 1000) * 32767;
    for (const i of [0, 1, 100, 333, 478]) expect(Math.abs((pcm[i] as number) - rampAt(i))).toBeLessThanOrEqual(1);
  });

  it('leaves 48 kHz blocks as they are', () => {
    const block = Float32Array.from({ length: BLOCK }, (_, i) => (i % 7) / 10 - 0.3);
    expect(lanPcm(block, 48000)).toEqual(toPcm16(block));
  });
});

describe('the sender', () => {
  it.each([
    { name: 'one 20 ms unit waits', sizes: [960], sent: 0, kept: 960 },
    { name: 'just under two units waits', sizes: [1000, 919], sent: 0, kept: 1919 },
    { name: 'two units go', sizes: [960, 960], sent: 1920, kept: 0 },
    { name: 'three units and a half: three go', sizes: [960, 960, 960, 480], sent: 2880, kept: 480 },
    { name: 'odd parts are joined', sizes: [1045, 1045, 1044], sent: 2880, kept: 254 },
  ])('$name', ({ sizes, sent, kept }) => {
    const q = queue(...sizes);
    const block = takeBlock(q);
    expect(block?.length ?? 0).toBe(sent);
    expect(q.count).toBe(kept);
    expect(q.parts.reduce((n, p) => n + p.length, 0)).toBe(kept);
  });

  it('keeps the order across turns: what is kept goes first next time', () => {
    const q = queue(1500, 1500);
    const a = takeBlock(q) as Int16Array;
    addPcm(q, Int16Array.from({ length: 1800 }, (_, i) => 3000 + i));
    const b = takeBlock(q) as Int16Array;
    expect([...a, ...b]).toEqual(Array.from({ length: 4800 }, (_, i) => i));
  });

  const withSample = (at: number, v: number): PcmParts => {
    const pcm = new Int16Array(MIN_SEND);
    pcm[at] = v;
    return { parts: [pcm], count: pcm.length };
  };

  it.each([
    { name: 'silence while receiving is dropped', q: withSample(0, 0), tx: false, kind: 'drop' },
    { name: 'a checked sample of 29 is still silence', q: withSample(16, -29), tx: false, kind: 'drop' },
    { name: 'a checked sample of 30 is sound', q: withSample(16, 30), tx: false, kind: 'send' },
    { name: 'a checked sample of -30 is sound', q: withSample(1904, -30), tx: false, kind: 'send' },
    { name: 'only every 16th sample is looked at', q: withSample(17, 20000), tx: false, kind: 'drop' },
    { name: 'silence while transmitting is sent', q: withSample(0, 0), tx: true, kind: 'send' },
    { name: 'too little waits, transmitting or not', q: queue(MIN_SEND - 1), tx: true, kind: 'wait' },
  ])('$name', ({ q, tx, kind }) => {
    expect(senderStep(q, tx).kind).toBe(kind);
  });

  it('a dropped block is gone, not kept for later', () => {
    const q = withSample(0, 0);
    expect(senderStep(q, false)).toEqual({ kind: 'drop', samples: MIN_SEND });
    expect(q.count).toBe(0);
    expect(audible(new Int16Array(0))).toBe(false);
  });
});
