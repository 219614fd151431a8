// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { NATIVE_INFO, loadMarkup, logLines, toasts } from './support/page';

vi.mock('../src/ftx/slot', () => ({ slotFeed: vi.fn(), slotReset: vi.fn() }));
vi.mock('../src/ftx/tabs', () => ({ openFtxTab: vi.fn(), closeFtxTab: vi.fn(), clearFtxTab: vi.fn(), initFtxTabs: vi.fn() }));

class Node {
  connect<T>(n: T): T {
    return n;
  }
  disconnect(): void {}
}
const posted: Float32Array[] = [];
class WorkletNode extends Node {
  static made: Array<{ name: string; opts: unknown }> = [];
  port = { postMessage: (x: unknown) => x instanceof Float32Array && posted.push(x), onmessage: null };
  constructor(_ctx: unknown, name: string, opts?: unknown) {
    super();
    WorkletNode.made.push({ name, opts });
  }
}
class Ctx {
  state = 'running';
  sampleRate = 48000;
  currentTime = 0;
  destination = new Node();
  modules: string[] = [];
  audioWorklet = { addModule: async (href: string) => void this.modules.push(href) };
  createAnalyser() {
    return Object.assign(new Node(), { frequencyBinCount: 2048 });
  }
  createGain() {
    return Object.assign(new Node(), { gain: { value: 0, setTargetAtTime() {}, cancelScheduledValues() {} } });
  }
}

afterEach(() => {
  document.body.innerHTML = '';
  delete window.IC7_NATIVE;
});

describe('network audio', () => {
  it('streams the PCM with odd chunk cuts into the source processor, and warns when it ends', async () => {
    vi.resetModules();
    window.IC7_NATIVE = { ...NATIVE_INFO };
    vi.stubGlobal('AudioContext', Ctx);
    vi.stubGlobal('AudioWorkletNode', WorkletNode);
    vi.stubGlobal('KVN_TAP_WORKLET', '/* tap */');
    vi.stubGlobal('KVN_NET_WORKLET', '/* net */');
    vi.stubGlobal('requestAnimationFrame', () => 0);
    const bytes = new Uint8Array([0x00, 0x40, 0x00, 0xc0, 0xff, 0x7f, 0x01, 0x00]); // 0.5, −0.5, 32767/32768, 1/32768
    const cuts = [bytes.subarray(0, 3), bytes.subarray(3, 4), bytes.subarray(4, 8)];
    const fetchMock = vi.fn(async (_url: string, _init: RequestInit) => new Response(new ReadableStream({
      start(c) {
        for (const x of cuts) c.enqueue(x);
        c.close();
      },
    })));
    vi.stubGlobal('fetch', fetchMock);
    loadMarkup();
    const audio = await import('../src/audio/index');
    const { S } = await import('../src/core/state');
    audio.initAudio();
    S.lan = true;
    posted.length = 0;
    await audio.startAudio();

    expect(WorkletNode.made.map((m) => m.name)).toEqual(['ic7-netsrc', 'ic7-goertzel', 'ic7-tap']);
    expect(WorkletNode.made[0]?.opts).toEqual({ numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1] });
    const [url, init] = fetchMock.mock.calls[0] as [string, RequestInit];
    expect(url).toBe(`/api/lan/audio?t=${NATIVE_INFO.token}`);
    expect((init.headers as Record<string, string>)['X-IC7-Token']).toBe(NATIVE_INFO.token);
    expect(document.getElementById('aud-note')?.textContent).toBe(
      'Audio dalla rete (server della radio, 48 kHz) · 48000 Hz. Clic sul waterfall per impostare il centro del decoder attivo.',
    );
    await vi.waitFor(() => expect(logLines()).toContainEqual(['warn', 'Audio di rete interrotto: flusso terminato']));
    expect(posted.flatMap((x) => [...x])).toEqual([0.5, -0.5, 32767 / 32768, 1 / 32768]);
    expect(window.KVN_DEBUG?.audio).toMatchObject({ on: true, source: 'net' });

    document.getElementById('aud-rec')?.click();
    expect(toasts()).toEqual(["Avvia prima l'audio RX"]);
    audio.stopAudio();
    expect(audio.AUD.netAbort).toBeNull();
    expect(audio.AUD.audioOn).toBe(false);
  });
});
