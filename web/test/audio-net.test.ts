import { describe, expect, it } from 'vitest';
import { JitterQueue } from '../src/audio/jitter';
import { PcmJoiner, resampleLinear } from '../src/audio/pcm';

function le16(samples: number[]): Uint8Array {
  const b = new Uint8Array(samples.length * 2);
  samples.forEach((s, i) => {
    const v = s & 0xffff;
    b[2 * i] = v & 0xff;
    b[2 * i + 1] = v >> 8;
  });
  return b;
}

describe('network PCM', () => {
  it.each([
    { name: 'odd chunks', cuts: [3, 5, 1, 7, 2, 9] },
    { name: 'single bytes', cuts: [1] },
    { name: 'even chunks', cuts: [4, 6] },
  ])('joins a stray byte to the next chunk: $name', ({ cuts }) => {
    const samples = Array.from({ length: 301 }, (_, i) => ((i * 7919) % 65536) - 32768);
    const bytes = le16(samples);
    const j = new PcmJoiner();
    const out: number[] = [];
    for (let at = 0, k = 0; at < bytes.length; k++) {
      const n = cuts[k % cuts.length] as number;
      out.push(...j.push(bytes.subarray(at, at + n)));
      at += n;
    }
    expect(out).toEqual(samples.map((s) => s / 32768));
  });

  it('reads full scale both ways', () => {
    expect([...new PcmJoiner().push(le16([-32768, 32767, -1, 0]))]).toEqual([-1, 32767 / 32768, -1 / 32768, 0]);
  });

  it('resamples a chunk linearly to round(n × rate / 48000) samples', () => {
    const x = Float32Array.from({ length: 480 }, (_, i) => i);
    const y = resampleLinear(x, 48000, 44100);
    expect(y.length).toBe(441);
    expect(y[0]).toBe(0);
    expect(y[10]).toBeCloseTo((10 * 48000) / 44100, 3);
    expect(resampleLinear(x, 48000, 96000).length).toBe(960);
    // the last position has no next sample: it uses the chunk's last one
    const up = resampleLinear(Float32Array.from([0, 2]), 48000, 96000);
    expect([...up]).toEqual([0, 1, 2, 2]);
  });
});

describe('network source queue', () => {
  const RATE = 1000; // 0.12 s = 120 samples, 0.8 s = 800
  const pull = (q: JitterQueue, n = 50): Float32Array => {
    const out = new Float32Array(n).fill(NaN);
    q.pull(out);
    return out;
  };
  const chunk = (n: number, v: number): Float32Array => new Float32Array(n).fill(v);

  it('waits for 0.12 s, plays, fills a stall with silence and waits again', () => {
    const q = new JitterQueue(RATE);
    q.push(chunk(100, 1));
    expect([...pull(q)].every((v) => v === 0)).toBe(true);
    q.push(chunk(20, 2));
    const a = pull(q, 100);
    expect(a[0]).toBe(1);
    expect(a[99]).toBe(1);
    const b = pull(q);
    expect([...b.subarray(0, 20)].every((v) => v === 2)).toBe(true);
    expect([...b.subarray(20)].every((v) => v === 0)).toBe(true);
    expect(q.isPlaying).toBe(false);
    q.push(chunk(119, 3));
    expect([...pull(q)].every((v) => v === 0)).toBe(true);
    q.push(chunk(1, 3));
    expect([...pull(q)].every((v) => v === 3)).toBe(true);
  });

  it('drops the oldest audio beyond 0.8 s', () => {
    const q = new JitterQueue(RATE);
    for (let i = 0; i < 10; i++) q.push(chunk(100, i));
    expect(q.queued).toBe(800);
    expect(pull(q, 1)[0]).toBe(2);
  });
});
