// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { loadMarkup } from './support/page';

vi.mock('../src/ftx/slot', () => ({ slotFeed: vi.fn(), slotReset: vi.fn() }));
vi.mock('../src/ftx/tabs', () => ({ openFtxTab: vi.fn(), closeFtxTab: vi.fn(), clearFtxTab: vi.fn(), initFtxTabs: vi.fn() }));

/** A 2D context that counts what it is asked to draw. */
function fakeCtx() {
  const calls: Record<string, number> = {};
  const count = (k: string) => () => void (calls[k] = (calls[k] ?? 0) + 1);
  const ctx = new Proxy(
    {
      createLinearGradient: () => ({ addColorStop() {} }),
      createImageData: (w: number, h: number) => ({ data: new Uint8ClampedArray(w * h * 4) }),
    } as Record<string, unknown>,
    { get: (t, k: string) => (k in t ? t[k] : count(k)), set: () => true },
  );
  return { ctx, calls };
}

async function page() {
  vi.resetModules();
  localStorage.clear();
  loadMarkup();
  const audio = await import('../src/audio/index');
  const draw = await import('../src/audio/draw');
  const { SET } = await import('../src/core/settings');
  audio.initAudio();
  return { ...audio, ...draw, SET };
}

afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = '';
});

describe('spectrum and waterfall', () => {
  it('draws the line every frame, a row every wfSpeed frames, and searches the CW tone every 20', async () => {
    const { AUD, drawLoop, SET, decHooks } = await page();
    const spec = fakeCtx();
    const wf = fakeCtx();
    const specEl = document.getElementById('aud-spec') as HTMLCanvasElement;
    const wfEl = document.getElementById('aud-wf') as HTMLCanvasElement;
    specEl.getContext = (() => spec.ctx) as unknown as typeof specEl.getContext;
    wfEl.getContext = (() => wf.ctx) as unknown as typeof wfEl.getContext;
    document.getElementById('spec-audio')!.getClientRects = () => [{}] as unknown as DOMRectList;
    const read = vi.fn();
    AUD.analyser = { getFloatFrequencyData: read } as unknown as AnalyserNode;
    AUD.fbuf = new Float32Array(2048);
    SET.wfSpeed = 4;
    const search = vi.fn();
    decHooks.cwAutoTone = search;
    for (let i = 0; i < 40; i++) drawLoop();
    expect(read).toHaveBeenCalledTimes(40);
    expect(spec.calls.fillRect).toBe(40);
    expect(wf.calls.putImageData).toBe(10);
    expect(search).toHaveBeenCalledTimes(2);
    Object.defineProperty(document, 'hidden', { value: true, configurable: true });
    drawLoop();
    expect(read).toHaveBeenCalledTimes(40);
    Object.defineProperty(document, 'hidden', { value: false, configurable: true });
  });

  it('sizes the drawing buffers at most twice the displayed size, 120 ms after a resize', async () => {
    vi.useFakeTimers();
    const { REFIT_MS } = await page();
    const wf = document.getElementById('aud-wf') as HTMLCanvasElement;
    Object.defineProperty(wf, 'clientWidth', { value: 500, configurable: true });
    Object.defineProperty(wf, 'clientHeight', { value: 200, configurable: true });
    vi.stubGlobal('devicePixelRatio', 3);
    window.dispatchEvent(new Event('resize'));
    vi.advanceTimersByTime(REFIT_MS - 1);
    expect(wf.width).not.toBe(1000);
    vi.advanceTimersByTime(1);
    expect([wf.width, wf.height]).toEqual([1000, 400]);
  });

  it('rebuilds the scale when the band changes', async () => {
    const { SET } = await page();
    const labels = (): string[] => [...document.querySelectorAll('#aud-scale .tick')].map((t) => t.textContent ?? '');
    expect(labels()).toEqual(['500', '1k', '1.5k', '2k', '2.5k']);
    const sel = document.getElementById('wf-max') as HTMLSelectElement;
    sel.value = '6000';
    sel.dispatchEvent(new Event('change'));
    expect(SET.wfMax).toBe(6000);
    expect(labels()).toEqual(['1k', '2k', '3k', '4k', '5k']);
    expect((document.querySelector('#aud-scale .tick') as HTMLElement).style.left).toMatch(/^16\.66/);
  });
});
