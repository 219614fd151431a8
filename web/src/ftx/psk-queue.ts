// Reception reports waiting for the uploader. Until it takes them, the
// newest ones are kept here (and shown to tests through KVN_DEBUG).

export interface PskReport {
  call: string;
  /** Radio frequency of the signal, Hz. */
  freq: number;
  mode: 'FT8' | 'FT4' | 'WSPR';
  snr: number;
  /** Locator, or "". */
  grid: string;
}

export const PSK_KEEP = 500;

const queue: PskReport[] = [];

export function pskQueue(report: PskReport): void {
  queue.push(report);
  if (queue.length > PSK_KEEP) queue.splice(0, queue.length - PSK_KEEP);
}

/** The reports queued, oldest first. */
export function pskReports(): readonly PskReport[] {
  return queue;
}
