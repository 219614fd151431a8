import { describe, expect, it } from 'vitest';
import { bcdEnc } from '../src/panel/codec';
import { clickFreq, feedScope, hzGroups, markerPos, newScopeRecord, rangeText, scaleLabels, sweepLevels } from '../src/panel/scope-data';

const bcd = (n: number): number => parseInt(String(n).padStart(2, '0'), 16);

/** Section 1 of a centre-mode sweep of `count` sections (with amplitudes only when given). */
const first = (count: number, centre: number, half: number, amps: number[] = []): number[] => [
  0x00, 0x00, 0x01, bcd(count), 0x00, ...bcdEnc(centre, 5), ...bcdEnc(half, 5), 0x00, ...amps,
];
const later = (n: number, count: number, amps: number[]): number[] => [0x00, 0x00, bcd(n), bcd(count), ...amps];

function feedAll(payloads: number[][]) {
  const sc = newScopeRecord();
  const sweeps = payloads.map((p) => feedScope(sc, p)).filter((s): s is number[] => s !== null);
  return { sc, sweeps };
}

const elevenSections = (skip = -1): number[][] => {
  const out = [first(11, 14_100_000, 25_000)];
  for (let n = 2; n <= 11; n++) if (n !== skip) out.push(later(n, 11, [n, n, n]));
  return out;
};

describe('scope wave data assembly', () => {
  it('draws a sweep of sections 1..11 once, with every section in order', () => {
    const { sc, sweeps } = feedAll(elevenSections());
    expect(sweeps).toHaveLength(1);
    expect(sweeps[0]).toEqual([2, 3, 4, 5, 6, 7, 8, 9, 10, 11].flatMap((n) => [n, n, n]));
    expect([sc.start, sc.end, sc.expect]).toEqual([14_075_000, 14_125_000, -1]);
  });

  it('drops a sweep with a missing section until the next complete one', () => {
    const { sweeps } = feedAll([...elevenSections(5), ...elevenSections(5).slice(1), ...elevenSections()]);
    expect(sweeps).toHaveLength(1);
    expect(sweeps[0]?.slice(0, 3)).toEqual([2, 2, 2]);
  });

  it('draws a single-section sweep at once, amplitudes from byte 16', () => {
    const { sc, sweeps } = feedAll([first(1, 7_100_000, 5_000, [10, 80, 160])]);
    expect(sweeps).toEqual([[10, 80, 160]]);
    expect(sc.expect).toBe(-1);
  });

  it('reads a fixed-mode range as lower and upper edge', () => {
    const p = first(1, 14_000_000, 14_350_000, [1]);
    p[4] = 0x01;
    const { sc } = feedAll([p]);
    expect([sc.start, sc.end]).toEqual([14_000_000, 14_350_000]);
  });

  it.each([
    { name: 'shorter than 4 bytes', p: [0x00, 0x00, 0x01] },
    { name: 'not wave data', p: [0x10, 0x00, 0x01, 0x01, 0x00] },
  ])('ignores a payload $name', ({ p }) => {
    const sc = newScopeRecord();
    feedScope(sc, first(3, 14_100_000, 25_000));
    expect(feedScope(sc, p)).toBeNull();
    expect(sc.expect).toBe(2);
  });
});

describe('scope scale', () => {
  it('maps amplitudes on the radio full scale of 160', () => {
    expect(sweepLevels([0, 80, 160, 200])).toEqual([0, 0.5, 1, 1]);
  });

  it('writes the range as MHz.kHz.Hz groups', () => {
    expect(hzGroups(14_074_000)).toBe('14.074.000');
    expect(hzGroups(7_000_050)).toBe('7.000.050');
    expect(rangeText(14_050_000, 14_100_000)).toBe('14.050.000 – 14.100.000');
  });

  it.each([
    { name: 'narrow range: one decimal', start: 14_095_000, end: 14_105_000, labels: ['14096.7', '14098.3', '14100.0', '14101.7', '14103.3'] },
    { name: 'wide range: whole kHz', start: 14_050_000, end: 14_110_000, labels: ['14060', '14070', '14080', '14090', '14100'] },
  ])('$name', ({ start, end, labels }) => {
    expect(scaleLabels(start, end)).toEqual(labels);
  });

  it('puts the marker where the operating frequency lies, none for an empty range', () => {
    expect(markerPos(14_050_000, 14_100_000, 14_062_500)).toBe(0.25);
    expect(markerPos(0, 0, 14_062_500)).toBeNull();
  });
});

describe('click to tune', () => {
  it.each([
    { name: 'middle of 14.050–14.100 in USB', x: 300, width: 600, mode: 0x01, hz: 14_075_000 },
    { name: '100 Hz steps outside CW', x: 1, width: 600, mode: 0x01, hz: 14_050_100 },
    { name: '10 Hz steps in CW', x: 1, width: 600, mode: 0x03, hz: 14_050_080 },
    { name: '10 Hz steps in CW-R', x: 1, width: 600, mode: 0x07, hz: 14_050_080 },
  ])('$name', ({ x, width, mode, hz }) => {
    expect(clickFreq(14_050_000, 14_100_000, x, width, mode)).toBe(hz);
  });
});
