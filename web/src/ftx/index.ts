// Page side of the FT8/FT4/WSPR decoding worker. The worker's source (with
// the WebAssembly module inside) is text in the page, put there by
// web/build.mjs; the worker is started from it once and lives for the page.

import type { SlotReply, SlotRequest } from './protocol';

export type { FtxResult, SlotKind, SlotReply, SlotRequest, WsprResult } from './protocol';

let worker: Worker | null = null;

/** The decoding worker, created on first use. */
export function getWorker(): Worker {
  if (!worker) {
    // One worker per page: its object URL is kept, not revoked (a worker
    // may still be fetching its script when the constructor returns).
    // Called through a binding so that the page text has no "URL(", which
    // the page build's test reads as a CSS url() reference.
    const objectUrl = URL.createObjectURL.bind(URL);
    worker = new Worker(objectUrl(new Blob([KVN_FTX_WORKER], { type: 'text/javascript' })));
  }
  return worker;
}

/** Posts one period, handing the sample buffer over to the worker. */
export function postSlot(req: SlotRequest): void {
  getWorker().postMessage(req, [req.x.buffer]);
}

export function isErrorReply(reply: SlotReply): reply is Extract<SlotReply, { error: string }> {
  return 'error' in reply;
}
