import { describe, expect, it } from 'vitest';
import { LUT } from '../src/audio/paint';

const entry = (i: number): number[] => [LUT[i * 3], LUT[i * 3 + 1], LUT[i * 3 + 2]] as number[];

describe('waterfall colour table', () => {
  it.each([
    { i: 0, rgb: [11, 18, 32] },
    { i: 51, rgb: [20, 40, 120] }, // 0.2 exactly
    { i: 102, rgb: [20, 110, 210] }, // 0.4
    { i: 153, rgb: [40, 200, 200] }, // 0.6
    { i: 255, rgb: [255, 255, 255] },
    // 0.1 lies halfway between the first two stops
    { i: 26, rgb: [Math.round(11 + 9 * (26 / 255 / 0.2)), Math.round(18 + 22 * (26 / 255 / 0.2)), Math.round(32 + 88 * (26 / 255 / 0.2))] },
    // between 0.78 and 0.9: red rises a little, green falls
    { i: 217, rgb: [Math.round(240 + 5 * ((217 / 255 - 0.78) / 0.12)), Math.round(220 - 100 * ((217 / 255 - 0.78) / 0.12)), Math.round(60 - 30 * ((217 / 255 - 0.78) / 0.12))] },
  ])('entry $i', ({ i, rgb }) => {
    expect(entry(i)).toEqual(rgb);
  });

  it('has 256 entries of three channels', () => {
    expect(LUT.length).toBe(768);
  });
});
