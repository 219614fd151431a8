// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadMarkup, logLines, toasts } from './support/page';

vi.mock('../src/ftx/slot', () => ({ slotFeed: vi.fn(), slotReset: vi.fn() }));
vi.mock('../src/ftx/tabs', () => ({ openFtxTab: vi.fn(), closeFtxTab: vi.fn(), clearFtxTab: vi.fn(), initFtxTabs: vi.fn() }));

/** Just enough of an AudioContext for the receive graph (no AudioWorklet). */
class Param {
  value = 0;
  setTargetAtTime(v: number): void {
    this.value = v;
  }
  setValueAtTime(v: number): void {
    this.value = v;
  }
  cancelScheduledValues(): void {}
}
class Node {
  connected = true;
  connect<T>(n: T): T {
    return n;
  }
  disconnect(): void {
    this.connected = false;
  }
}
class Ctx {
  static made = 0;
  state = 'running';
  sampleRate = 44100;
  currentTime = 0;
  destination = new Node();
  constructor() {
    Ctx.made++;
  }
  createAnalyser() {
    return Object.assign(new Node(), { fftSize: 0, frequencyBinCount: 2048, getFloatFrequencyData() {} });
  }
  createGain() {
    return Object.assign(new Node(), { gain: new Param() });
  }
  createMediaStreamSource() {
    return new Node();
  }
  resume = async () => undefined;
}

interface Track {
  label: string;
  stop: ReturnType<typeof vi.fn>;
}
const stream = (label: string): MediaStream => {
  const t: Track = { label, stop: vi.fn() };
  return { getAudioTracks: () => [t], getTracks: () => [t] } as unknown as MediaStream;
};
const err = (name: string, message = ''): Error => Object.assign(new Error(message), { name });

type Gum = (c: MediaStreamConstraints) => Promise<MediaStream>;

async function page(gum: Gum, stored: Record<string, unknown> = {}, devices: MediaDeviceInfo[] = []) {
  vi.resetModules();
  localStorage.clear();
  localStorage.setItem('ic7_settings', JSON.stringify(stored));
  Ctx.made = 0;
  vi.stubGlobal('AudioContext', Ctx);
  const getUserMedia = vi.fn(gum);
  Object.defineProperty(navigator, 'mediaDevices', {
    value: { getUserMedia, enumerateDevices: async () => devices, addEventListener() {} },
    configurable: true,
  });
  vi.stubGlobal('requestAnimationFrame', () => 0);
  loadMarkup();
  const audio = await import('../src/audio/index');
  const { SET } = await import('../src/core/settings');
  audio.initAudio();
  return { ...audio, SET, getUserMedia };
}

const note = (): string => document.getElementById('aud-note')?.textContent ?? '';
const startText = (): string => document.getElementById('aud-start')?.textContent ?? '';

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
});
afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = '';
});

describe('capture', () => {
  it('asks for the raw saved device, falls back to the default input when it is gone, and stops', async () => {
    const { startAudio, stopAudio, AUD, getUserMedia } = await page(
      async (c) => {
        if ((c.audio as MediaTrackConstraints).deviceId) throw err('OverconstrainedError', 'deviceId');
        return stream('Realtek Audio');
      },
      { audioIn: 'gone' },
    );
    await startAudio();
    expect(getUserMedia.mock.calls.map(([c]) => c.audio)).toEqual([
      { echoCancellation: false, noiseSuppression: false, autoGainControl: false, channelCount: 1, deviceId: { exact: 'gone' } },
      { echoCancellation: false, noiseSuppression: false, autoGainControl: false, channelCount: 1 },
    ]);
    expect(logLines()).toEqual(
      expect.arrayContaining([
        ['warn', "Scheda audio salvata non trovata: uso l'ingresso predefinito"],
        ['warn', 'AudioWorklet non disponibile: decoder CW disattivato'],
        ['warn', "L'ingresso audio non sembra la radio («Realtek Audio»). Selezionalo in Impostazioni."],
      ]),
    );
    expect(note()).toBe('Ingresso: Realtek Audio · 44100 Hz. Clic sul waterfall per impostare il centro del decoder attivo.');
    expect(window.KVN_DEBUG?.audio).toMatchObject({ on: true, rate: 44100, source: 'capture' });
    expect(startText()).toBe('Ferma audio RX');
    expect(AUD.analyser).toMatchObject({ fftSize: 4096, smoothingTimeConstant: 0.15, minDecibels: -150, maxDecibels: 0 });
    const track = AUD.stream?.getTracks()[0] as unknown as Track;
    await startAudio(); // already on: nothing
    expect(getUserMedia).toHaveBeenCalledTimes(2);

    stopAudio();
    expect(track.stop).toHaveBeenCalled();
    expect(AUD).toMatchObject({ audioOn: false, wfRunning: false, src: null, analyser: null, monGain: null, stream: null });
    expect(note()).toBe('Audio non attivo.');
    expect(startText()).toBe('Avvia audio RX');
    expect(Ctx.made).toBe(1);
    await startAudio();
    expect(Ctx.made).toBe(1); // the context lives for the page
  });

  it('explains a refusal under the waterfall and rejects', async () => {
    const { startAudio, AUD } = await page(async () => {
      throw err('NotReadableError', 'Could not start audio source');
    });
    await expect(startAudio()).rejects.toThrow('Could not start audio source');
    const n = document.getElementById('aud-note') as HTMLElement;
    expect(n.querySelector('b')?.textContent).toBe('Audio non avviato. ');
    expect(note()).toMatch(/^Audio non avviato\. La scheda audio è occupata .* \[NotReadableError: Could not start audio source\]$/);
    expect(toasts()).toEqual(['Audio non avviato: vedi il messaggio sotto il waterfall']);
    expect(logLines()).toContainEqual(['err', 'Audio: NotReadableError · Could not start audio source']);
    expect(AUD.audioOn).toBe(false);
  });

  it('picks the radio input by itself on first use and restarts on it', async () => {
    const dev = (deviceId: string, label: string) => ({ deviceId, label, kind: 'audioinput', groupId: '', toJSON() {} }) as MediaDeviceInfo;
    const { startAudio, SET, getUserMedia } = await page(
      async (c) => stream((c.audio as MediaTrackConstraints).deviceId ? 'Microphone (USB Audio CODEC)' : 'Realtek Audio'),
      {},
      [dev('default', 'Default'), dev('rt', 'Realtek Audio'), dev('codec', 'Microphone (USB Audio CODEC)')],
    );
    await startAudio();
    await vi.waitFor(() => expect(getUserMedia).toHaveBeenCalledTimes(2));
    expect(SET.audioIn).toBe('codec');
    expect(logLines()).toContainEqual(['info', 'Selezionata automaticamente la scheda audio della radio: Microphone (USB Audio CODEC)']);
    const options = [...document.querySelectorAll('#aud-in option')].map((o) => o.textContent);
    expect(options).toEqual(['Predefinito di sistema', 'Realtek Audio', 'Microphone (USB Audio CODEC)  ← radio']);
  });

  it('tells when the browser has no capture', async () => {
    const { startAudio } = await page(async () => stream(''));
    Object.defineProperty(navigator, 'mediaDevices', { value: undefined, configurable: true });
    await startAudio();
    expect(toasts()).toEqual(['Accesso audio non disponibile in questo browser']);
  });
});

describe('monitor', () => {
  it('starts audio when needed, follows the volume and goes silent while transmitting', async () => {
    const { AUD, muteMonitorForTx, SET } = await page(async () => stream('IC-7300'));
    document.getElementById('aud-mon')?.click();
    await vi.waitFor(() => expect(AUD.monitor).toBe(true));
    expect(document.getElementById('aud-mon')?.textContent).toBe('Monitor ON');
    const gain = () => (AUD.monGain as unknown as { gain: Param }).gain.value;
    expect(gain()).toBeCloseTo(SET.monVol / 100);
    const vol = document.getElementById('aud-vol') as HTMLInputElement;
    vol.value = '40';
    vol.dispatchEvent(new Event('input'));
    expect(gain()).toBeCloseTo(0.4);
    muteMonitorForTx(true);
    expect(gain()).toBe(0);
    muteMonitorForTx(false);
    expect(gain()).toBeCloseTo(0.4);
    document.getElementById('aud-mon')?.click();
    await vi.waitFor(() => expect(gain()).toBe(0));
    expect(document.getElementById('aud-mon')?.textContent).toBe('Monitor OFF');
  });
});
