import { describe, expect, it } from 'vitest';
import { type MeterInputs, POS_MAX, angleDeg, fracS, fracSwr, fracVd, needleTarget, stepNeedle } from '../src/panel/needle';

const base: MeterInputs = { connected: true, tx: false, sel: 'po', s: 0, po: 0, swr: 1, vd: 13.8, maxW: 100 };

describe('dial scales', () => {
  it.each([
    { name: 'S0', f: fracS(0), want: 0 },
    { name: 'S9 at 60 %', f: fracS(120), want: 0.6 },
    { name: 'S9+60 at the end', f: fracS(241), want: 1 },
    { name: 'SWR 1 at the left end', f: fracSwr(1), want: 0 },
    { name: 'SWR 2 in the middle', f: fracSwr(2), want: 0.5 },
    { name: 'SWR 3 at two thirds', f: fracSwr(3), want: 2 / 3 },
    { name: 'SWR ∞ at the right end', f: fracSwr(Infinity), want: 1 },
    { name: '10 V at the left end', f: fracVd(9), want: 0 },
    { name: '13 V halfway', f: fracVd(13), want: 0.5 },
  ])('$name', ({ f, want }) => {
    expect(f).toBeCloseTo(want, 9);
  });

  it('sweeps ±48° about the vertical', () => {
    expect([angleDeg(0), angleDeg(0.5), angleDeg(1)]).toEqual([-48, 0, 48]);
  });
});

describe('needle target and readout', () => {
  it.each([
    { name: 'disconnected', m: { connected: false, s: 200 }, target: 0, readout: '—', scale: 'S' },
    { name: 'receive shows S whatever the selection', m: { sel: 'vd', s: 120 }, target: 0.6, readout: 'S9', scale: 'S' },
    { name: 'transmit, PO', m: { tx: true, po: 50 }, target: 0.5, readout: '50 W', scale: 'PO' },
    { name: 'transmit, PO on a 10 W radio', m: { tx: true, po: 25, maxW: 10 }, target: 0.25, readout: '2,5 W', scale: 'PO' },
    { name: 'transmit, PO beyond full scale', m: { tx: true, po: 120 }, target: 1.08, readout: '120 W', scale: 'PO' },
    { name: 'SWR with power', m: { tx: true, sel: 'swr', po: 40, swr: 1.5 }, target: 1 / 3, readout: '1,5 : 1', scale: 'SWR' },
    { name: 'SWR infinite', m: { tx: true, sel: 'swr', po: 40, swr: 10 }, target: 0.9, readout: '∞ : 1', scale: 'SWR' },
    { name: 'SWR under 2 % power rests at zero', m: { tx: true, sel: 'swr', po: 1.5, swr: 3 }, target: 0, readout: '—', scale: 'SWR' },
    { name: 'VD', m: { tx: true, sel: 'vd', vd: 13.8 }, target: 3.8 / 6, readout: '13,8 V', scale: 'VD' },
  ] as const)('$name', ({ m, target, readout, scale }) => {
    const t = needleTarget({ ...base, ...m });
    expect(t.target).toBeCloseTo(target, 9);
    expect(t.readout).toBe(readout);
    expect(t.scale).toBe(scale);
  });
});

describe('needle motion', () => {
  it('reaches the target with a slight overshoot, then stops', () => {
    const n = { pos: 0, vel: 0 };
    let peak = 0;
    let frames = 0;
    while (stepNeedle(n, 0.5, 1 / 60) && frames < 600) {
      peak = Math.max(peak, n.pos);
      frames++;
    }
    expect(frames).toBeLessThan(120); // at rest within two seconds
    expect(peak).toBeGreaterThan(0.5);
    expect(peak).toBeLessThan(0.5 * 1.1);
    expect(n.pos).toBeCloseTo(0.5, 3);
  });

  it('holds at the stop with no velocity', () => {
    const n = { pos: 1, vel: 20 };
    stepNeedle(n, 1.08, 0.05);
    expect(n.pos).toBe(POS_MAX);
    expect(n.vel).toBe(0);
  });

  it('clamps long frame gaps to 50 ms', () => {
    const a = { pos: 0, vel: 0 };
    const b = { pos: 0, vel: 0 };
    stepNeedle(a, 1, 3);
    stepNeedle(b, 1, 0.05);
    expect(a).toEqual(b);
  });
});
