// @vitest-environment happy-dom
// The FT8 · FT4 and WSPR tabs on the page's own markup: replies of a fake
// decoding worker fill the tables, the report queue and the map.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FtxResult, SlotReply, WsprResult } from '../src/ftx/protocol';
import { loadMarkup, logLines } from './support/page';

const T0 = Date.UTC(2026, 0, 1, 12, 0, 0);

/** Stands in for the decoding worker: records what is posted, replies on demand. */
class FakeWorker extends EventTarget {
  static last: FakeWorker | null = null;
  posted: Array<{ msg: { id: number; kind: string; slot: number; dial: number; x: Float32Array }; transfer: unknown[] }> = [];
  constructor() {
    super();
    FakeWorker.last = this;
  }
  postMessage(msg: never, transfer: unknown[]): void {
    this.posted.push({ msg, transfer });
  }
  reply(data: SlotReply): void {
    this.dispatchEvent(new MessageEvent('message', { data }));
  }
  fail(message: string): void {
    this.dispatchEvent(Object.assign(new Event('error'), { message }));
  }
}

const ft = (text: string, freq = 1500, snr = -10): FtxResult => ({ text, freq, t0: 0.5, dt: 0.1, snr, osd: false, pass: 0 });
const ws = (call: string, grid: string): WsprResult => ({ text: `${call} ${grid} 30`, call, grid, dbm: 30, freq: 1500, fOff: 0, dt: 1, drift: 0, snr: -20 });

let tabs: typeof import('../src/ftx/tabs');
let slot: typeof import('../src/ftx/slot');
let dbg: KvnFtxDebug;
let audio: boolean;

const text = (id: string): string => document.getElementById(id)?.textContent ?? '';

beforeEach(async () => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  loadMarkup();
  vi.resetModules();
  vi.stubGlobal('Worker', FakeWorker);
  vi.stubGlobal('KVN_FTX_WORKER', '');
  FakeWorker.last = null;
  const settings = await import('../src/core/settings');
  settings.SET.qth = { lat: 45.4642, lon: 9.19, src: '' };
  settings.SET.myCall = 'IK2XYZ';
  tabs = await import('../src/ftx/tabs');
  slot = await import('../src/ftx/slot');
  audio = true;
  tabs.initFtxTabs();
  slot.slotInit({ audioOn: () => audio });
  dbg = window.KVN_DEBUG?.ftx as KvnFtxDebug;
});

afterEach(() => {
  tabs.closeFtxTab('ft8');
  tabs.closeFtxTab('wspr');
  vi.useRealTimers();
});

describe('FT8 · FT4 tab', () => {
  it('posts each period to the worker, handing over the samples, and shows the reply', () => {
    tabs.openFtxTab('ft8');
    vi.advanceTimersByTime(15_000);
    const w = FakeWorker.last as FakeWorker;
    expect(w.posted).toHaveLength(1);
    const { msg, transfer } = w.posted[0] as FakeWorker['posted'][0];
    expect([msg.id, msg.kind, msg.slot, msg.dial, msg.x.length]).toEqual([1, 'ft8', T0, 14_074_000, 180_000]);
    expect(transfer).toEqual([msg.x.buffer]);
    expect(dbg.slot.busy).toBe(true);

    w.reply({ id: 1, kind: 'ft8', slot: T0, dial: 14_074_000, res: [ft('CQ K1ABC FN42', 1234), ft('IK2XYZ K1ABC FN42', 1800, 4)] });
    expect(dbg.slot.busy).toBe(false);
    expect(text('ft8-last')).toBe('12:00:00 · 2 messaggi');
    expect(dbg.rows.ft8).toEqual([
      ['FT8 · slot 12:00:00 UTC · 2 messaggi'],
      ['12:00:00', '-10', '0.1', '1234', 'CQ K1ABC FN42', '6146 km'],
      ['12:00:00', '+4', '0.1', '1800', 'IK2XYZ K1ABC FN42', '6146 km'],
    ]);
    const rows = [...document.querySelectorAll('#ft8-rows tr')];
    expect(rows.map((r) => r.className)).toEqual(['sep', 'cq pick', 'me pick']);
    expect(dbg.reports).toEqual([
      { call: 'K1ABC', freq: 14_075_234, mode: 'FT8', snr: -10, grid: 'FN42' },
      { call: 'K1ABC', freq: 14_075_800, mode: 'FT8', snr: 4, grid: 'FN42' },
    ]);
    expect(dbg.markers.ft8).toEqual(['K1ABC']);
  });

  it('decodes FT4 periods after the protocol menu changes', () => {
    tabs.openFtxTab('ft8');
    const menu = document.getElementById('ft8-proto') as HTMLSelectElement;
    menu.value = 'ft4';
    menu.dispatchEvent(new Event('change'));
    expect(dbg.slot.kind).toBe('ft4');
    expect(dbg.slot.next).toBe(T0 + 7_300);
    vi.advanceTimersByTime(7_500);
    const w = FakeWorker.last as FakeWorker;
    expect(w.posted.map((p) => [p.msg.kind, p.msg.x.length])).toEqual([['ft4', 90_000]]);
    w.reply({ id: 1, kind: 'ft4', slot: T0, dial: 7_047_500, res: [ft('CQ K1ABC FN42')] });
    expect(dbg.rows.ft8[0]).toEqual(['FT4 · slot 12:00:00 UTC · 1 messaggi']);
    expect(dbg.reports[0]).toMatchObject({ mode: 'FT4', freq: 7_049_000 });
  });

  it('with "Solo CQ" gives no row, report or marker for other messages', () => {
    (document.getElementById('ft8-cq') as HTMLInputElement).checked = true;
    dbg.reply({ id: 1, kind: 'ft8', slot: T0, dial: 14_074_000, res: [ft('CQ K1ABC FN42'), ft('K1ABC IK2ABC JN45'), ft('IK2ABC K1ABC RR73')] });
    expect(dbg.rows.ft8.map((r) => r[4] ?? r[0])).toEqual(['FT8 · slot 12:00:00 UTC · 1 messaggi', 'CQ K1ABC FN42']);
    expect(dbg.reports.map((r) => (r as { call: string }).call)).toEqual(['K1ABC']);
    expect(dbg.markers.ft8).toEqual(['K1ABC']);
    expect(text('ft8-last')).toBe('12:00:00 · 3 messaggi');
  });

  it('logs error replies and worker failures, and frees the recorder', () => {
    tabs.openFtxTab('ft8');
    vi.advanceTimersByTime(15_000);
    const w = FakeWorker.last as FakeWorker;
    w.reply({ id: 1, kind: 'ft8', error: 'memory access out of bounds' });
    expect(dbg.slot.busy).toBe(false);
    vi.advanceTimersByTime(15_000);
    expect(dbg.slot.busy).toBe(true);
    w.fail('script error');
    expect(dbg.slot.busy).toBe(false);
    expect(logLines()).toEqual([
      ['err', 'Decodifica ft8: memory access out of bounds'],
      ['err', 'Decoder FT8/WSPR: script error'],
    ]);
    expect(dbg.rows.ft8).toEqual([]);
  });

  it('shows "audio non attivo" while the audio is off, the seconds left otherwise', () => {
    audio = false;
    tabs.openFtxTab('ft8');
    expect(text('ft8-next')).toBe('audio non attivo');
    audio = true;
    vi.advanceTimersByTime(200);
    expect(text('ft8-next')).toBe('15 s');
  });

  it('keeps the newest 400 rows, newest period on top', () => {
    for (let p = 0; p < 5; p++) {
      const res = Array.from({ length: 99 }, (_, i) => ft(`K1ABC IK2ABC ${p}${String(i).padStart(2, '0')}`, 200 + i));
      dbg.reply({ id: p + 1, kind: 'ft8', slot: T0 + p * 15_000, dial: 14_074_000, res });
    }
    const rows = dbg.rows.ft8;
    expect(rows).toHaveLength(400);
    expect(rows[0]).toEqual(['FT8 · slot 12:01:00 UTC · 99 messaggi']);
    // 4 whole periods (separator + 99 rows each); the oldest period is gone.
    expect(rows[399]?.[4]).toBe('K1ABC IK2ABC 198');
  });

  it('"Pulisci" empties the table and the map layer', () => {
    dbg.reply({ id: 1, kind: 'ft8', slot: T0, dial: 14_074_000, res: [ft('CQ K1ABC FN42')] });
    dbg.reply({ id: 1, kind: 'wspr', slot: T0, dial: 14_095_600, res: [ws('K1ABC', 'FN42')] });
    tabs.clearFtxTab('ft8');
    expect(dbg.rows.ft8).toEqual([]);
    expect(dbg.markers).toMatchObject({ ft8: [], wspr: ['K1ABCFN42'] });
    expect(dbg.rows.wspr).toHaveLength(1);
  });
});

describe('WSPR tab', () => {
  it('shows the period, a row per station, and keeps at most 400 rows', () => {
    for (let p = 0; p < 3; p++) {
      const res = Array.from({ length: 150 }, (_, i) => ws(`K${p}A${String.fromCharCode(65 + (i % 26))}${i}`, 'FN42'));
      dbg.reply({ id: p + 1, kind: 'wspr', slot: T0 + p * 120_000, dial: 14_095_600, res });
    }
    expect(text('wspr-last')).toBe('12:04:00 · 150 stazioni');
    const rows = dbg.rows.wspr;
    expect(rows).toHaveLength(400);
    expect(rows[0]).toEqual(['12:04', '-20', '1.0', '14.097100', 'K2AA0', 'FN42', '30', '6146']);
    expect(dbg.reports).toHaveLength(450);
    expect(dbg.markers.wspr).toHaveLength(450);
  });

  it('decodes WSPR periods of 116 s at even minutes', () => {
    vi.setSystemTime(T0 + 60_000);
    tabs.openFtxTab('wspr');
    vi.advanceTimersByTime(60_000);
    const w = FakeWorker.last as FakeWorker;
    expect(w.posted.map((p) => [p.msg.kind, p.msg.slot, p.msg.x.length])).toEqual([['wspr', T0, 1_392_000]]);
    expect(text('wspr-next')).toBe('116 s');
  });
});

describe('map', () => {
  it('is created in the open tab with the home marker, and moves to the other tab', async () => {
    expect(document.querySelector<HTMLElement>('#map-box .map-wait')?.dataset.tr).toBe('Caricamento mappa…');
    tabs.openFtxTab('ft8');
    await vi.waitFor(() => expect(dbg.map).not.toBeNull());
    expect(document.querySelector('#map-box .map-wait')).toBeNull();
    expect(document.getElementById('map-box')?.parentElement?.id).toBe('ft8-map');
    expect(document.querySelector('#map-box .leaflet-marker-icon[title="La mia stazione"]')).not.toBeNull();

    dbg.reply({ id: 1, kind: 'ft8', slot: T0, dial: 14_074_000, res: [ft('CQ K1ABC FN42')] });
    const label = document.querySelector('#map-box .map-call');
    expect(label?.textContent).toBe('K1ABC');
    expect(label?.className).toContain('cq');

    (document.querySelector('#ft8-rows tr.pick') as HTMLElement).click();
    expect(dbg.map).toEqual({ lat: 42.5, lon: -71, zoom: 6 });

    tabs.closeFtxTab('ft8');
    tabs.openFtxTab('wspr');
    await vi.waitFor(() => expect(document.getElementById('map-box')?.parentElement?.id).toBe('wspr-map'));
    await vi.waitFor(() => expect(document.querySelector('#map-box .map-call')).toBeNull());
  });
});
