// Replies of the decoding worker: logs, the "last period" line, the tables,
// the reception-report queue and the map.

import { byId, setText } from '../core/dom';
import { log } from '../core/log';
import { SET } from '../core/settings';
import { tr } from '../core/tr';
import { ftxSeparator, planFtx } from './ftx-rows';
import { getWorker, isErrorReply, postSlot } from './index';
import { getQth } from './locator';
import { mapCenter, mapMark, type MapKind } from './map';
import type { FtxResult, SlotReply, SlotRequest, WsprResult } from './protocol';
import { pskQueue } from './psk-queue';
import { type PeriodPlan, utcTime } from './rows';
import { slotDone } from './slot';
import { prependRows } from './table';
import { planWspr } from './wspr-rows';

/** Zoom of the map after a click on a table row. */
const PICK_ZOOM = 6;

let lastReply: SlotReply | null = null;
export const lastSlotReply = (): SlotReply | null => lastReply;

let listening = false;

/** Posts a period to the worker, listening to its replies from the first request on. */
export function sendSlot(req: SlotRequest): void {
  const w = getWorker();
  if (!listening) {
    w.addEventListener('message', (e: MessageEvent<SlotReply>) => onSlotResult(e.data));
    w.addEventListener('error', (e: ErrorEvent) => {
      log('err', `${tr('Decoder FT8/WSPR')}: ${e.message}`);
      slotDone();
    });
    listening = true;
  }
  postSlot(req);
}

export function onSlotResult(reply: SlotReply): void {
  slotDone();
  lastReply = reply;
  if (isErrorReply(reply)) {
    log('err', `${tr('Decodifica')} ${reply.kind}: ${reply.error}`);
    return;
  }
  const ctx = { slot: reply.slot, dial: reply.dial, home: getQth(), rand: Math.random };
  if (reply.kind === 'wspr') {
    const res = reply.res as WsprResult[];
    setText('wspr-last', `${utcTime(reply.slot)} · ${res.length} ${tr('stazioni')}`);
    show('wspr', planWspr(res, ctx), null);
    return;
  }
  const res = reply.res as FtxResult[];
  const proto = reply.kind === 'ft4' ? 'FT4' : 'FT8';
  const onlyCq = byId<HTMLInputElement>('ft8-cq')?.checked ?? false;
  const plan = planFtx(res, { ...ctx, proto, onlyCq, myCall: String(SET.myCall ?? '').trim().toUpperCase() });
  setText('ft8-last', `${utcTime(reply.slot)} · ${res.length} ${tr('messaggi')}`);
  show('ft8', plan, plan.rows.length ? ftxSeparator(proto, reply.slot, plan.rows.length) : null);
}

function show(kind: MapKind, plan: PeriodPlan, separator: string | null): void {
  for (const r of plan.reports) pskQueue(r);
  const body = byId<HTMLTableSectionElement>(`${kind}-rows`);
  if (body) prependRows(body, plan.rows, separator, (at) => mapCenter(at, PICK_ZOOM));
  for (const m of plan.marks) mapMark(kind, m.key, m.lat, m.lon, m.label, m.popup, true, m.cls);
}
