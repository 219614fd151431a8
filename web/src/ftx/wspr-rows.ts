// A WSPR period's decodes as table rows, reception reports and map markers.

import { tr } from '../core/tr';
import { escapeHtml } from './html';
import { fromLocator } from './locator';
import type { WsprResult } from './protocol';
import { type PeriodPlan, type PlanContext, fmtDt, fmtMHz, fmtSnr, gridKm, jitter, utcTime } from './rows';

/** Transmit power in W: 3 decimals below 30 dBm (1 W), else 1. */
export function fmtWatts(dbm: number): string {
  const w = 10 ** (dbm / 10) / 1000;
  return w.toFixed(dbm < 30 ? 3 : 1);
}

export function planWspr(results: readonly WsprResult[], ctx: PlanContext): PeriodPlan {
  const plan: PeriodPlan = { rows: [], reports: [], marks: [] };
  const time = utcTime(ctx.slot, false);
  for (const r of results) {
    const freq = ctx.dial + Math.round(r.freq);
    plan.reports.push({ call: r.call, freq, mode: 'WSPR', snr: r.snr, grid: r.grid });

    const at = r.grid ? fromLocator(r.grid) : null;
    const km = gridKm(r.grid, ctx.home);
    const dist = r.grid ? (km === null ? '—' : String(km)) : '';
    const mhz = fmtMHz(ctx.dial + r.freq);
    plan.rows.push({ cells: [time, fmtSnr(r.snr), fmtDt(r.dt), mhz, r.call, r.grid, String(r.dbm), dist], classes: [], at });

    if (at) {
      const p = jitter(at, ctx.rand);
      const lines = [
        `<b>${escapeHtml(r.call)}</b> ${escapeHtml(r.grid)}${km === null ? '' : ` · ${km} km`}`,
        `WSPR · ${time} UTC · ${fmtSnr(r.snr)} dB`,
        `${mhz} MHz · ${r.dbm} dBm (${fmtWatts(r.dbm)} W) · ${tr('deriva')} ${r.drift} Hz`,
      ];
      plan.marks.push({ key: r.call + r.grid, lat: p.lat, lon: p.lon, label: r.call, popup: lines.join('<br>'), cls: '' });
    }
  }
  return plan;
}
