// Tells the executable, every few seconds, that the page is still open.

import { TOKEN_HEADER, withToken, type NativeInfo } from './api';

export const HEARTBEAT_MS = 10_000;

/**
 * POSTs /api/ping now and then every `ms`; failures are ignored and a ping
 * still waiting for its answer is not doubled. Returns a function that stops it.
 */
export function startHeartbeat(native: NativeInfo, ms: number = HEARTBEAT_MS): () => void {
  let busy = false;
  const beat = (): void => {
    if (busy) return;
    busy = true;
    fetch(withToken('/api/ping', native.token), {
      method: 'POST',
      headers: { [TOKEN_HEADER]: native.token },
      cache: 'no-store',
    })
      .then((r) => r.text())
      .catch(() => undefined)
      .finally(() => {
        busy = false;
      });
  };
  beat();
  const timer = setInterval(beat, ms);
  return () => clearInterval(timer);
}
