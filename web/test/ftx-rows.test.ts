// What a decoded period turns into: table rows, reception reports, markers.
import { describe, expect, it } from 'vitest';
import { type FtxContext, ftxSeparator, parseFtx, planFtx, reportCall } from '../src/ftx/ftx-rows';
import type { FtxResult, WsprResult } from '../src/ftx/protocol';
import { fmtDt, fmtSnr, jitter } from '../src/ftx/rows';
import { PSK_KEEP, pskQueue, pskReports } from '../src/ftx/psk-queue';
import { fmtWatts, planWspr } from '../src/ftx/wspr-rows';

const T0 = Date.UTC(2026, 0, 1, 12, 0, 0);
const MILANO = { lat: 45.4642, lon: 9.19 };

const ft = (text: string, over: Partial<FtxResult> = {}): FtxResult => ({ text, freq: 1500, t0: 0.5, dt: 0, snr: -10, osd: false, pass: 0, ...over });

const ctx = (over: Partial<FtxContext> = {}): FtxContext => ({
  slot: T0 + 15_000,
  dial: 14_074_000,
  home: MILANO,
  rand: () => 0.5,
  proto: 'FT8',
  onlyCq: false,
  myCall: '',
  ...over,
});

describe('parseFtx', () => {
  it.each([
    { text: 'CQ DX IK2ABC JN45', cq: true, grid: 'JN45', call: 'IK2ABC', report: 'IK2ABC' },
    { text: 'CQ K1ABC FN42', cq: true, grid: 'FN42', call: 'K1ABC', report: 'K1ABC' },
    { text: 'CQ K1ABC', cq: true, grid: '', call: 'K1ABC', report: 'K1ABC' },
    { text: 'IK2ABC K1ABC RR73', cq: false, grid: '', call: 'K1ABC', report: 'K1ABC' },
    { text: 'IK2ABC K1ABC FN42', cq: false, grid: 'FN42', call: 'K1ABC', report: 'K1ABC' },
    { text: 'K1ABC IK2ABC R JN45', cq: false, grid: 'JN45', call: 'IK2ABC', report: 'IK2ABC' },
    { text: '<...> IK2ABC -12', cq: false, grid: '', call: 'IK2ABC', report: 'IK2ABC' },
    { text: 'IK2ABC <K1ABC> RR73', cq: false, grid: '', call: '<K1ABC>', report: null },
    { text: 'CQ <...> JN45', cq: true, grid: 'JN45', call: '<...>', report: null },
    { text: 'K1ABC JN45', cq: false, grid: '', call: 'JN45', report: 'JN45' }, // two words: no grid
    { text: 'IK2ABC K1ABC JS45', cq: false, grid: '', call: 'K1ABC', report: 'K1ABC' }, // S is past R
    { text: 'CQ', cq: true, grid: '', call: 'CQ', report: null },
    { text: 'cq K1ABC FN42', cq: false, grid: 'FN42', call: 'K1ABC', report: 'K1ABC' },
  ])('$text', ({ text, cq, grid, call, report }) => {
    const m = parseFtx(text);
    expect({ cq: m.cq, grid: m.grid, call: m.call }).toEqual({ cq, grid, call });
    expect(reportCall(m)).toBe(report);
  });
});

describe('FT8/FT4 rows', () => {
  it.each([
    { snr: 5, dt: 0.26, freq: 1234.6, cells: ['12:00:15', '+5', '0.3', '1235'] },
    { snr: 0, dt: -0.04, freq: 600.4, cells: ['12:00:15', '0', '0.0', '600'] },
    { snr: -24, dt: -1.35, freq: 2999.5, cells: ['12:00:15', '-24', '-1.4', '3000'] },
  ])('SNR $snr, DT $dt, $freq Hz', ({ snr, dt, freq, cells }) => {
    const plan = planFtx([ft('IK2ABC K1ABC RR73', { snr, dt, freq })], ctx());
    expect(plan.rows[0]?.cells).toEqual([...cells, 'IK2ABC K1ABC RR73', '']);
  });

  it('shows the distance of a grid from home, a dash without home', () => {
    const [withHome] = planFtx([ft('CQ K1ABC FN42')], ctx()).rows;
    const [noHome] = planFtx([ft('CQ K1ABC FN42')], ctx({ home: null })).rows;
    expect(withHome?.cells[5]).toBe('6146 km');
    expect(noHome?.cells[5]).toBe('—');
    expect(withHome?.at).toEqual({ lat: 42.5, lon: -71 });
  });

  it('reports at dial + audio frequency with the mode, SNR and grid', () => {
    const plan = planFtx([ft('CQ K1ABC FN42', { freq: 1234.6, snr: -7 }), ft('<...> IK2ABC -12'), ft('TNX')], ctx({ proto: 'FT4' }));
    expect(plan.reports).toEqual([
      { call: 'K1ABC', freq: 14_075_235, mode: 'FT4', snr: -7, grid: 'FN42' },
      { call: 'IK2ABC', freq: 14_075_500, mode: 'FT4', snr: -10, grid: '' },
    ]);
  });

  it('marks CQ rows, and rows with a grid naming the user when home is known', () => {
    const results = [ft('CQ K1ABC FN42'), ft('IK2ABC K1ABC FN42'), ft('IK2ABC K1ABC -05'), ft('<IK2ABC> K1ABC FN42'), ft('IK2ABCD K1ABC FN42')];
    expect(planFtx(results, ctx({ myCall: 'IK2ABC' })).rows.map((r) => r.classes)).toEqual([['cq'], ['me'], [], ['me'], []]);
    expect(planFtx(results, ctx({ myCall: 'IK2ABC', home: null })).rows.map((r) => r.classes)).toEqual([['cq'], [], [], [], []]);
  });

  it('puts a marker under the call, near the grid centre, for messages with a grid and a known call', () => {
    const plan = planFtx([ft('CQ K1ABC FN42', { freq: 1000, snr: 3 }), ft('K1ABC IK2ABC JN45'), ft('CQ <...> JN45'), ft('IK2ABC K1ABC RR73')], ctx({ rand: () => 0 }));
    expect(plan.marks.map(({ key, label, lat, lon, cls }) => ({ key, label, lat, lon, cls }))).toEqual([
      { key: 'K1ABC', label: 'K1ABC', lat: 42.35, lon: -71.25, cls: 'cq' },
      { key: 'IK2ABC', label: 'IK2ABC', lat: 45.35, lon: 8.75, cls: '' },
    ]);
    expect(plan.marks[0]?.popup).toBe('<b>K1ABC</b> FN42 · 6146 km<br>FT8 · 12:00:15 UTC · +3 dB<br>14.075000 MHz<br>CQ K1ABC FN42');
  });

  it('keeps only CQ calls with "Solo CQ": no row, report or marker for the rest', () => {
    const plan = planFtx([ft('CQ K1ABC FN42'), ft('K1ABC IK2ABC JN45'), ft('IK2ABC K1ABC RR73')], ctx({ onlyCq: true }));
    expect(plan.rows.map((r) => r.cells[4])).toEqual(['CQ K1ABC FN42']);
    expect(plan.reports.map((r) => r.call)).toEqual(['K1ABC']);
    expect(plan.marks.map((m) => m.key)).toEqual(['K1ABC']);
  });

  it('escapes message text in the popup', () => {
    const plan = planFtx([ft('K1ABC IK2<b> JN45')], ctx());
    expect(plan.marks[0]?.popup).toContain('IK2&lt;b&gt;');
  });

  it('labels the period', () => {
    expect(ftxSeparator('FT4', T0 + 7_500, 3)).toBe('FT4 · slot 12:00:07 UTC · 3 messaggi');
  });

  it('moves markers by at most ±0.15° latitude and ±0.25° longitude', () => {
    expect(jitter({ lat: 10, lon: 20 }, () => 0)).toEqual({ lat: 9.85, lon: 19.75 });
    const top = jitter({ lat: 10, lon: 20 }, () => 0.999999);
    expect(top.lat).toBeCloseTo(10.15, 5);
    expect(top.lon).toBeCloseTo(20.25, 5);
  });

  it.each([
    [3, '+3'],
    [0, '0'],
    [-3, '-3'],
  ])('SNR %d is %j', (snr, text) => expect(fmtSnr(snr)).toBe(text));

  it.each([
    [0.05, '0.1'],
    [-0.05, '-0.1'],
    [-0.049, '0.0'],
    [2.5, '2.5'],
  ])('DT %f is %j', (dt, text) => expect(fmtDt(dt)).toBe(text));
});

describe('WSPR rows', () => {
  const ws = (over: Partial<WsprResult> = {}): WsprResult => ({
    text: 'K1ABC FN42 37',
    call: 'K1ABC',
    grid: 'FN42',
    dbm: 37,
    freq: 1512.4,
    fOff: 12.4,
    dt: 0.74,
    drift: -1,
    snr: -21,
    ...over,
  });

  it('gives a row, a report and a marker per station', () => {
    const plan = planWspr([ws(), ws({ call: '<...>', grid: 'JN45nl', text: '<...> JN45nl 23', dbm: 23 }), ws({ call: 'IK2ABC', grid: '', dbm: 30 })], {
      slot: T0 + 120_000,
      dial: 14_095_600,
      home: MILANO,
      rand: () => 0.5,
    });
    expect(plan.rows.map((r) => r.cells)).toEqual([
      ['12:02', '-21', '0.7', '14.097112', 'K1ABC', 'FN42', '37', '6146'],
      ['12:02', '-21', '0.7', '14.097112', '<...>', 'JN45nl', '23', '5'],
      ['12:02', '-21', '0.7', '14.097112', 'IK2ABC', '', '30', ''],
    ]);
    expect(plan.reports.map((r) => [r.call, r.freq, r.mode, r.grid])).toEqual([
      ['K1ABC', 14_097_112, 'WSPR', 'FN42'],
      ['<...>', 14_097_112, 'WSPR', 'JN45nl'],
      ['IK2ABC', 14_097_112, 'WSPR', ''],
    ]);
    expect(plan.marks.map((m) => m.key)).toEqual(['K1ABCFN42', '<...>JN45nl']);
    expect(plan.marks[0]?.popup).toBe('<b>K1ABC</b> FN42 · 6146 km<br>WSPR · 12:02 UTC · -21 dB<br>14.097112 MHz · 37 dBm (5.0 W) · deriva -1 Hz');
    expect(plan.marks[1]?.label).toBe('<...>');
  });

  it('shows a dash for the distance without home', () => {
    const plan = planWspr([ws()], { slot: T0, dial: 7_038_600, home: null, rand: () => 0.5 });
    expect(plan.rows[0]?.cells[7]).toBe('—');
  });

  it.each([
    [0, '0.001'],
    [23, '0.200'],
    [29, '0.794'],
    [30, '1.0'],
    [37, '5.0'],
    [60, '1000.0'],
  ])('%d dBm is %s W', (dbm, w) => expect(fmtWatts(dbm)).toBe(w));
});

describe('reception report queue', () => {
  it(`keeps the newest ${PSK_KEEP} reports`, () => {
    for (let i = 0; i < PSK_KEEP + 3; i++) pskQueue({ call: `K${i}ABC`, freq: 14_074_000 + i, mode: 'FT8', snr: -10, grid: '' });
    const kept = pskReports();
    expect(kept).toHaveLength(PSK_KEEP);
    expect([kept[0]?.call, kept[PSK_KEEP - 1]?.call]).toEqual(['K3ABC', `K${PSK_KEEP + 2}ABC`]);
  });
});
