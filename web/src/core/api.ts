// Calls to the executable that serves the page.

import { tr } from './tr';

export type NativeInfo = Ic7Native;

/** What the executable told the page about itself; null in a plain browser. */
export const NATIVE: NativeInfo | null =
  (typeof window !== 'undefined' ? window.IC7_NATIVE : undefined) ?? null;

/** A decoded reply. Failures have ok: false and an error text. */
export type Reply = { ok?: boolean; error?: string; [key: string]: unknown };

export const TOKEN_HEADER = 'X-IC7-Token';

/** `path` with the token added as the query parameter `t`. */
export function withToken(path: string, token: string): string {
  return `${path}${path.includes('?') ? '&' : '?'}t=${encodeURIComponent(token)}`;
}

/**
 * Calls the executable: GET without a body; POST with one, as text/plain for
 * a string and as JSON otherwise. The token goes both in the X-IC7-Token
 * header and in the query. The reply's JSON comes back whatever the HTTP
 * status; a failed request or an undecodable reply resolves to
 * {ok: false, error} instead of throwing.
 */
export async function napi(path: string, body?: unknown): Promise<Reply> {
  if (!NATIVE) return { ok: false, error: tr('Disponibile solo nel programma') };
  const headers: Record<string, string> = { [TOKEN_HEADER]: NATIVE.token };
  const init: RequestInit = { method: 'GET', headers, cache: 'no-store' };
  if (body !== undefined) {
    init.method = 'POST';
    if (typeof body === 'string') {
      headers['Content-Type'] = 'text/plain';
      init.body = body;
    } else {
      headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
  }

  let res: Response;
  try {
    res = await fetch(withToken(path, NATIVE.token), init);
  } catch {
    return { ok: false, error: tr('Programma non raggiungibile') };
  }
  try {
    const data: unknown = await res.json();
    if (data !== null && typeof data === 'object' && !Array.isArray(data)) return data as Reply;
  } catch {
    // fall through
  }
  return { ok: false, error: tr('Risposta non valida dal programma') };
}
