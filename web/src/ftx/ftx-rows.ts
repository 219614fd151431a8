// An FT8/FT4 period's decodes as table rows, reception reports and map markers.

import { tr } from '../core/tr';
import { escapeHtml } from './html';
import { fromLocator } from './locator';
import type { FtxResult } from './protocol';
import { type PeriodPlan, type PlanContext, fmtDt, fmtMHz, fmtSnr, gridKm, jitter, utcTime } from './rows';

export interface FtxMessage {
  words: string[];
  cq: boolean;
  /** Four-character square at the end of the message, or "". */
  grid: string;
  /** The calling station for a CQ, else the second word (may be "" or "<...>"). */
  call: string;
}

const SQUARE = /^[A-R]{2}[0-9]{2}$/;

export function parseFtx(text: string): FtxMessage {
  const words = text.trim().split(/\s+/).filter(Boolean);
  const cq = words[0] === 'CQ';
  const last = words[words.length - 1] ?? '';
  const grid = words.length >= 3 && SQUARE.test(last) && last !== 'RR73' ? last : '';
  const call = cq ? ((grid ? words[words.length - 2] : last) ?? '') : (words[1] ?? '');
  return { words, cq, grid, call };
}

/** The call to report, or null (a hashed call, or a message of one word). */
export function reportCall(m: FtxMessage): string | null {
  return m.words.length >= 2 && m.call !== '' && !m.call.startsWith('<') ? m.call : null;
}

export interface FtxContext extends PlanContext {
  proto: 'FT8' | 'FT4';
  onlyCq: boolean;
  /** The user's call sign, upper case, or "". */
  myCall: string;
}

export function planFtx(results: readonly FtxResult[], ctx: FtxContext): PeriodPlan {
  const plan: PeriodPlan = { rows: [], reports: [], marks: [] };
  const time = utcTime(ctx.slot);
  for (const r of results) {
    const m = parseFtx(r.text);
    if (ctx.onlyCq && !m.cq) continue;
    const hz = Math.round(r.freq);
    const call = reportCall(m);
    if (call) plan.reports.push({ call, freq: ctx.dial + hz, mode: ctx.proto, snr: r.snr, grid: m.grid });

    const at = m.grid ? fromLocator(m.grid) : null;
    const km = gridKm(m.grid, ctx.home);
    const place = m.grid ? (km === null ? '—' : `${km} km`) : '';
    const classes: string[] = [];
    if (m.cq) classes.push('cq');
    if (m.grid && ctx.home && ctx.myCall && m.words.some((w) => w === ctx.myCall || w === `<${ctx.myCall}>`)) classes.push('me');
    plan.rows.push({ cells: [time, fmtSnr(r.snr), fmtDt(r.dt), String(hz), r.text, place], classes, at });

    if (at && call) {
      const p = jitter(at, ctx.rand);
      const lines = [
        `<b>${escapeHtml(call)}</b> ${escapeHtml(m.grid)}${km === null ? '' : ` · ${km} km`}`,
        `${ctx.proto} · ${time} UTC · ${fmtSnr(r.snr)} dB`,
        `${fmtMHz(ctx.dial + hz)} MHz`,
        escapeHtml(r.text),
      ];
      plan.marks.push({ key: call, lat: p.lat, lon: p.lon, label: call, popup: lines.join('<br>'), cls: m.cq ? 'cq' : '' });
    }
  }
  return plan;
}

/** The row over a period's rows. */
export function ftxSeparator(proto: string, slot: number, count: number): string {
  return `${proto} · ${tr('slot')} ${utcTime(slot)} UTC · ${count} ${tr('messaggi')}`;
}
