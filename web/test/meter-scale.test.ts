import { describe, expect, it } from 'vitest';
import { METERS, S_LABELS, curveValue, meterDef, readMeter } from '../src/panel/meter-scale';

const read = (sub: number, v: number, maxW = 100) => readMeter(meterDef(sub)!, v, maxW);

describe('meter curves', () => {
  it.each([
    { sub: 0x11, v: 0, value: 0 },
    { sub: 0x11, v: 143, value: 50 },
    { sub: 0x11, v: 178, value: 75 },
    { sub: 0x11, v: 255, value: 120 },
    { sub: 0x12, v: 48, value: 1.5 },
    { sub: 0x12, v: 64, value: 1.75 },
    { sub: 0x12, v: 120, value: 3 },
    { sub: 0x14, v: 130, value: 15 },
    { sub: 0x15, v: 13, value: 10 },
    { sub: 0x15, v: 241, value: 16 },
    { sub: 0x15, v: 255, value: 16 }, // beyond the last point
    { sub: 0x16, v: 97, value: 10 },
    { sub: 0x16, v: 146, value: 15 },
    { sub: 0x02, v: 77, value: 77 }, // no curve: the reading itself
    { sub: 0x13, v: 60, value: 60 },
  ])('sub $sub reading $v is $value', ({ sub, v, value }) => {
    expect(curveValue(meterDef(sub)!.curve, v)).toBeCloseTo(value, 6);
  });

  it('covers the seven meters of 15h and no other', () => {
    expect(METERS.map((m) => m.sub)).toEqual([0x02, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16]);
    expect(meterDef(0x01)).toBeUndefined();
  });
});

describe('bar texts and lengths', () => {
  it.each([
    { name: 'S0', sub: 0x02, v: 0, maxW: 100, text: 'S0', bar: 0 },
    { name: 'S9', sub: 0x02, v: 120, maxW: 100, text: 'S9', bar: 120 / 241 },
    { name: 'S9+60', sub: 0x02, v: 241, maxW: 100, text: 'S9+60 dB', bar: 1 },
    { name: 'S9+20', sub: 0x02, v: 160, maxW: 100, text: 'S9+20 dB', bar: 160 / 241 },
    { name: 'half power, 100 W', sub: 0x11, v: 143, maxW: 100, text: '50 W', bar: 0.5 },
    { name: 'half power, 10 W', sub: 0x11, v: 143, maxW: 10, text: '5 W', bar: 0.5 },
    { name: 'full power, 10 W', sub: 0x11, v: 213, maxW: 10, text: '10 W', bar: 1 },
    { name: 'quarter power, 10 W', sub: 0x11, v: 71.5, maxW: 10, text: '2,5 W', bar: 0.25 },
    { name: 'over full scale is clamped', sub: 0x11, v: 255, maxW: 100, text: '120 W', bar: 1 },
    { name: 'SWR infinite', sub: 0x12, v: 255, maxW: 100, text: '∞', bar: 1 },
    { name: 'SWR 2', sub: 0x12, v: 80, maxW: 100, text: '2.0', bar: 0.5 },
    { name: 'ALC', sub: 0x13, v: 60, maxW: 100, text: '50%', bar: 0.5 },
    { name: 'COMP', sub: 0x14, v: 241, maxW: 100, text: '30 dB', bar: 1 },
    { name: 'Vd', sub: 0x15, v: 199, maxW: 100, text: '14.9 V', bar: (10 + (6 * 186) / 228) / 16 },
    { name: 'Id', sub: 0x16, v: 146, maxW: 100, text: '15.0 A', bar: 0.6 },
  ])('$name', ({ sub, v, maxW, text, bar }) => {
    const r = read(sub, v, maxW);
    expect(r.text).toBe(text);
    expect(r.bar).toBeCloseTo(bar, 6);
  });

  it('places the S-meter scale labels at their readings on the v/241 scale', () => {
    expect(S_LABELS.map((l) => l.text)).toEqual(['1', '3', '5', '7', '9', '+20', '+40', '+60']);
    const at = (t: string) => S_LABELS.find((l) => l.text === t)!.pos;
    expect(at('9')).toBeCloseTo(120 / 241, 9);
    expect(at('1')).toBeCloseTo(120 / 9 / 241, 9);
    expect(at('+60')).toBeCloseTo(1, 9);
  });
});
