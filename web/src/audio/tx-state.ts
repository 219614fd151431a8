// The transmit audio path's records, shared by its USB and network halves.

import type { TxAudio, TxNetStats } from './tx-types';

export const TXA: TxAudio = {
  ctx: null,
  gain: null,
  usb: null,
  lan: null,
  sink: '',
  busy: false,
  curSrc: null,
  mic: null,
  micSrc: null,
};

export const TX_NET: TxNetStats = { posts: 0, samplesPosted: 0, lastPostAt: 0, dropped: 0 };

// Visible from the start, so that a test can read "nothing sent yet".
if (typeof window !== 'undefined') (window.KVN_DEBUG ??= { events: [] }).txa = TX_NET;
