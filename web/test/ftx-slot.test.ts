// @vitest-environment happy-dom
// The slot recorder: period arithmetic, the ring, and the cutting timer under
// fake time with a fake decoder in place of the worker.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextDecodeAt, sampleIndex, slotParams } from '../src/ftx/slot-params';
import { SampleRing } from '../src/ftx/slot-ring';
import type { SlotRequest } from '../src/ftx/protocol';
import { logLines } from './support/page';

/** 12:00:00 UTC: the start of an FT8, FT4 and WSPR period alike. */
const T0 = Date.UTC(2026, 0, 1, 12, 0, 0);

describe('period arithmetic', () => {
  it.each([
    { kind: 'ft8', now: T0, next: T0 + 14_700 },
    { kind: 'ft8', now: T0 + 14_699, next: T0 + 14_700 },
    { kind: 'ft8', now: T0 + 14_700, next: T0 + 29_700 },
    { kind: 'ft8', now: T0 + 14_999, next: T0 + 29_700 },
    { kind: 'ft4', now: T0 + 1_000, next: T0 + 7_300 },
    { kind: 'ft4', now: T0 + 7_400, next: T0 + 14_800 },
    { kind: 'wspr', now: T0 + 60_000, next: T0 + 115_500 },
    { kind: 'wspr', now: T0 + 116_000, next: T0 + 235_500 },
  ] as const)('$kind at +$now ms decodes next at $next', ({ kind, now, next }) => {
    expect(nextDecodeAt(now, slotParams[kind]) - T0).toBe(next - T0);
  });

  it('starts WSPR periods at even minutes', () => {
    const afterOddMinute = Date.UTC(2026, 0, 1, 12, 1, 56);
    expect(nextDecodeAt(afterOddMinute, slotParams.wspr) - slotParams.wspr.offset).toBe(T0 + 120_000);
  });

  it.each([
    { name: 'the newest sample', t: 10_000, total: 5_000, lastMs: 10_000, index: 5_000 },
    { name: '1 s before it', t: 9_000, total: 5_000, lastMs: 10_000, index: -7_000 },
    { name: 'a rounded instant', t: 9_999.96, total: 5_000, lastMs: 10_000, index: 5_000 },
    { name: 'the future', t: 10_500, total: 5_000, lastMs: 10_000, index: 11_000 },
  ])('index of $name', ({ t, total, lastMs, index }) => {
    expect(sampleIndex(t, total, lastMs)).toBe(index);
  });
});

describe('SampleRing', () => {
  const ramp = (from: number, n: number): Float32Array => Float32Array.from({ length: n }, (_, i) => from + i);

  it('reads what it holds, zero before, after and where overwritten', () => {
    const r = new SampleRing(10);
    r.write(ramp(1, 6));
    r.write(ramp(7, 7)); // 13 written: 1..3 are gone
    expect([...r.read(-2, 18)]).toEqual([0, 0, 0, 0, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0, 0, 0]);
  });

  it('keeps the newest part of a block longer than itself', () => {
    const r = new SampleRing(4);
    r.write(ramp(1, 9));
    expect(r.total).toBe(9);
    expect([...r.read(4, 5)]).toEqual([0, 6, 7, 8, 9]);
  });

  it('reads nothing written before forget()', () => {
    const r = new SampleRing(10);
    r.write(ramp(1, 4));
    r.forget();
    r.write(ramp(5, 2));
    expect([...r.read(0, 7)]).toEqual([0, 0, 0, 0, 5, 6, 0]);
  });
});

describe('slot recorder', () => {
  let slot: typeof import('../src/ftx/slot');
  let sent: SlotRequest[];
  let audio: boolean;
  let replyAfter: number | null;

  beforeEach(async () => {
    vi.useFakeTimers();
    vi.setSystemTime(T0);
    document.body.innerHTML = '<output id="ft8-next"></output><output id="wspr-next"></output><div id="log"></div>';
    vi.resetModules();
    slot = await import('../src/ftx/slot');
    const { S } = await import('../src/core/state');
    S.freq = 14_074_000;
    sent = [];
    audio = true;
    replyAfter = null;
    slot.slotInit({
      audioOn: () => audio,
      post: (req) => {
        sent.push(req);
        if (replyAfter !== null) setTimeout(slot.slotDone, replyAfter);
      },
    });
  });

  afterEach(() => {
    slot.slotStop();
    vi.useRealTimers();
  });

  /** Runs the clock for `ms`, feeding a 600-sample block of ones every 50 ms. */
  function feed(ms: number): void {
    for (let t = 0; t < ms; t += 50) {
      vi.advanceTimersByTime(50);
      slot.slotFeed(new Float32Array(600).fill(1));
    }
  }

  it('cuts a period started before the audio: zeros first, then the audio, then zeros still to come', () => {
    vi.setSystemTime(T0 + 5_000);
    slot.slotStart('ft8');
    expect(document.getElementById('ft8-next')?.textContent).toBe('10 s');
    feed(10_000);
    expect(sent).toHaveLength(1);
    const req = sent[0] as SlotRequest;
    expect({ id: req.id, kind: req.kind, slot: req.slot, dial: req.dial, n: req.x.length }).toEqual({
      id: 1,
      kind: 'ft8',
      slot: T0,
      dial: 14_074_000,
      n: 180_000,
    });
    // The tick at 14.8 s cut the period; the last block had arrived at 14.75 s,
    // so its newest sample was heard at 14.69 s and the first block's oldest at
    // 5.05 − 0.06 − 0.05 = 4.94 s.
    const first = req.x.findIndex((v) => v !== 0);
    let last = req.x.length - 1;
    while (last >= 0 && req.x[last] === 0) last--;
    expect(first).toBe(59_280);
    expect(last + 1).toBe(176_280);
    expect(req.x.subarray(first, last + 1).every((v) => v === 1)).toBe(true);
  });

  it('skips the period that comes due while the previous one is still decoding, and decodes the one after', () => {
    replyAfter = 20_000; // longer than a period
    slot.slotStart('ft8');
    feed(50_000);
    expect(sent.map((r) => r.slot - T0)).toEqual([0, 30_000]);
    expect(sent.map((r) => r.id)).toEqual([1, 2]);
    expect(slot.SLOT.skipped).toBe(1);
    expect(logLines()).toEqual([['warn', 'Decodifica precedente ancora in corso: slot saltato']]);
  });

  it('cuts FT4 and WSPR periods at their own times and lengths', () => {
    replyAfter = 1_000;
    slot.slotStart('ft4');
    feed(8_000);
    slot.slotSetKind('wspr');
    feed(120_000);
    expect(sent.map((r) => [r.kind, r.slot - T0, r.x.length])).toEqual([
      ['ft4', 0, 90_000],
      ['wspr', 0, 1_392_000],
    ]);
  });

  it('waits while the audio is off, then starts with the next whole period', () => {
    audio = false;
    slot.slotStart('ft8');
    vi.advanceTimersByTime(40_000);
    expect(document.getElementById('ft8-next')?.textContent).toBe('audio non attivo');
    expect(sent).toHaveLength(0);
    // At 40 s the decoding due at 14.7 s is a whole period late: it is dropped,
    // and the next is that of the period begun at 30 s, while the audio was off.
    audio = true;
    feed(20_000);
    expect(sent.map((r) => r.slot - T0)).toEqual([30_000]);
    expect(document.getElementById('ft8-next')?.textContent).toBe('15 s');
  });

  it('drops what was recorded before a break in the audio', () => {
    slot.slotStart('ft8');
    feed(3_000);
    vi.advanceTimersByTime(5_000); // no blocks for 5 s
    feed(6_800);
    const x = (sent[0] as SlotRequest).x;
    expect(x.findIndex((v) => v !== 0)).toBe(Math.round((8.05 - 0.11) * 12_000));
  });

  it('stops cutting when the tab closes', () => {
    slot.slotStart('ft8');
    slot.slotStop();
    vi.advanceTimersByTime(60_000);
    expect(sent).toHaveLength(0);
  });

  it('frees the recorder and logs when the request cannot be posted', () => {
    slot.slotInit({
      post: () => {
        throw new Error('worker non creato');
      },
    });
    slot.slotStart('ft8');
    feed(15_000);
    expect(slot.SLOT.busy).toBe(false);
    expect(logLines()).toEqual([['err', 'Decoder FT8/WSPR: worker non creato']]);
  });
});
