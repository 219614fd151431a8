// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { NATIVE_INFO } from './support/page';

/** The state of the modules loaded last: their listeners stay on the window after a reload. */
let current: { tx: boolean } | null = null;

async function load(native: boolean) {
  if (current) current.tx = false;
  vi.resetModules();
  if (native) window.IC7_NATIVE = { ...NATIVE_INFO };
  else delete window.IC7_NATIVE;
  const [{ S }, ptt] = await Promise.all([import('../src/core/state'), import('../src/panel/ptt')]);
  ptt.initPtt();
  Object.assign(S, { connected: true, addr: 0x94 });
  current = S;
  return S;
}

const TX_OFF = 'FEFE94E01C0000FD';
const URL_WITH_TOKEN = `/api/tx?t=${NATIVE_INFO.token}`;

describe('closing the page inside the program', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  it('sends the transmitter-off frame once by beacon when transmitting', async () => {
    const S = await load(true);
    const beacon = vi.fn(() => true);
    vi.stubGlobal('navigator', { ...navigator, sendBeacon: beacon });
    S.tx = true;
    window.dispatchEvent(new Event('beforeunload'));
    window.dispatchEvent(new Event('pagehide'));
    expect(beacon.mock.calls).toEqual([[URL_WITH_TOKEN, TX_OFF]]);
  });

  it('falls back to a keep-alive request when the beacon is refused', async () => {
    const S = await load(true);
    vi.stubGlobal('navigator', { ...navigator, sendBeacon: () => false });
    const fetchSpy = vi.fn(async () => new Response('{}'));
    vi.stubGlobal('fetch', fetchSpy);
    S.tx = true;
    window.dispatchEvent(new Event('pagehide'));
    expect(fetchSpy).toHaveBeenCalledTimes(1);
    const [url, init] = fetchSpy.mock.calls[0] as unknown as [string, RequestInit];
    expect([url, init.body, init.keepalive, init.method]).toEqual([URL_WITH_TOKEN, TX_OFF, true, 'POST']);
  });

  it.each([
    { name: 'receiving', native: true, tx: false },
    { name: 'in a plain browser (the port is written directly there)', native: false, tx: true },
  ])('sends nothing $name', async ({ native, tx }) => {
    const S = await load(native);
    const beacon = vi.fn(() => true);
    vi.stubGlobal('navigator', { ...navigator, sendBeacon: beacon });
    S.tx = tx;
    window.dispatchEvent(new Event('pagehide'));
    expect(beacon).not.toHaveBeenCalled();
  });
});
