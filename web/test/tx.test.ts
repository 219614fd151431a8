// @vitest-environment happy-dom
// The transmit audio path: what reaches the back end over the network, the
// choice of the radio's sound device, the DATA switch and the PC microphone.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeAudioContext, FakeGain, FakeWorkletNode, fakeAudio } from './support/fake-webaudio';
import { NATIVE_INFO, loadMarkup, logTexts, toasts } from './support/page';

/** Contexts the network processor module was loaded into. */
const netLoads = vi.hoisted(() => [] as unknown[]);
vi.mock('../src/audio/worklets', () => ({ loadNetWorklet: async (ctx: unknown) => void netLoads.push(ctx) }));

const NO_RADIO_OUT = "scegli in Impostazioni l'uscita audio verso la radio («Altoparlanti 7300 / USB Audio CODEC»)";
const NO_SINK_CHOICE = "questo browser non permette di scegliere l'uscita audio verso la radio";

interface Post {
  at: number;
  init: RequestInit;
  pcm: Int16Array;
}
let posts: Post[];
let civLines: string[];
let failPosts: boolean;
let devices: Array<{ kind: string; deviceId: string; label: string }>;
let getUserMedia: ReturnType<typeof vi.fn>;

const RADIO_OUT = [
  { kind: 'audioinput', deviceId: 'in1', label: 'Microfono (USB Audio CODEC)' },
  { kind: 'audiooutput', deviceId: 'default', label: 'Predefinito - Altoparlanti (USB Audio CODEC)' },
  { kind: 'audiooutput', deviceId: 'pc', label: 'Altoparlanti (Realtek High Definition Audio)' },
  { kind: 'audiooutput', deviceId: 'r7300', label: 'Altoparlanti (2- USB Audio CODEC)' },
];

async function load(settings: Record<string, unknown> = {}) {
  vi.resetModules();
  window.IC7_NATIVE = { ...NATIVE_INFO };
  localStorage.clear();
  localStorage.setItem('ic7_settings', JSON.stringify(settings));
  const [state, set, tx] = await Promise.all([import('../src/core/state'), import('../src/core/settings'), import('../src/audio/tx')]);
  state.S.connected = true;
  return { S: state.S, SET: set.SET, tx };
}

const tone = (n: number, rate: number, amp = 0.8): Float32Array =>
  Float32Array.from({ length: n }, (_, i) => amp * Math.sin((2 * Math.PI * 1000 * i) / rate));

const postedSamples = (): number[] => posts.flatMap((p) => [...p.pcm]);
/** The PCM value of a float sample (+ 0 turns -0 into 0, as the 16-bit samples have it). */
const pcmOf = (x: number): number => Math.round(x * 32767) + 0;
/** The commands sent to the radio, as "cmd data" hex. */
const sentCmds = () => civLines.map((l) => l.slice(8, -2).replace(/(..)(?!$)/g, '$1 '));

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  loadMarkup();
  fakeAudio.reset();
  netLoads.length = 0;
  posts = [];
  civLines = [];
  failPosts = false;
  devices = RADIO_OUT;
  vi.stubGlobal('AudioContext', FakeAudioContext);
  vi.stubGlobal('AudioWorkletNode', FakeWorkletNode);
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      if (url === '/api/lan/tx') {
        const b = init.body as Uint8Array;
        const v = new DataView(b.buffer, b.byteOffset, b.byteLength);
        posts.push({ at: Date.now(), init, pcm: Int16Array.from({ length: b.byteLength / 2 }, (_, i) => v.getInt16(2 * i, true)) });
        if (failPosts) throw new TypeError('Failed to fetch');
      } else if (url.startsWith('/api/tx')) civLines.push(...String(init.body).split('\n'));
      return { json: async () => ({ ok: true }) } as Response;
    }),
  );
  getUserMedia = vi.fn();
  Object.defineProperty(navigator, 'mediaDevices', {
    configurable: true,
    value: { enumerateDevices: async () => devices, getUserMedia },
  });
});

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  Reflect.deleteProperty(navigator, 'mediaDevices');
});

describe('over the network', () => {
  it('a 1 s transmission goes out as whole 20 ms units every 60 ms; played 450 ms before release', async () => {
    const { S, tx } = await load({ txLevel: 100 });
    S.lan = true;
    S.tx = true;
    const sig = tone(48000, 48000);
    let doneAt = -1;
    void tx.playOnRadio(sig, 48000).then(() => (doneAt = Date.now()));
    await vi.advanceTimersByTimeAsync(1500);
    const src = fakeAudio.played[0];
    expect(src?.endedAt).toBeGreaterThan(0);
    expect(doneAt).toBe((src?.endedAt ?? 0) + 450);

    // The PTT goes off: from now on the sink's silence stays home.
    S.tx = false;
    const sentWhileKeyed = posts.length;
    await vi.advanceTimersByTimeAsync(1000);
    expect(posts).toHaveLength(sentWhileKeyed);

    for (const p of posts) {
      expect(p.pcm.length % 960).toBe(0);
      expect(p.pcm.length).toBeGreaterThanOrEqual(1920);
      expect(p.init.method).toBe('POST');
      expect(p.init.headers).toMatchObject({ 'X-IC7-Token': NATIVE_INFO.token, 'Content-Type': 'application/octet-stream' });
    }
    expect(posts.slice(1).map((p, i) => p.at - (posts[i] as Post).at)).toEqual(Array(posts.length - 1).fill(60));
    // The tone, in order and sample for sample, then only the silence sent while still keyed.
    const got = postedSamples();
    expect(got.slice(0, 48000)).toEqual(Array.from(sig, pcmOf));
    expect(got.slice(48000).every((v) => v === 0)).toBe(true);
    expect(window.KVN_DEBUG?.txa).toMatchObject({ posts: posts.length, samplesPosted: got.length, lastPostAt: posts.at(-1)?.at });
    expect(window.KVN_DEBUG?.txa?.dropped).toBeGreaterThan(10);
  });

  it('in receive the sink sends nothing', async () => {
    const { S, tx } = await load();
    S.lan = true;
    await tx.txContext();
    await vi.advanceTimersByTimeAsync(1000);
    expect(posts).toHaveLength(0);
    expect(window.KVN_DEBUG?.txa).toMatchObject({ posts: 0, samplesPosted: 0, dropped: 16 });
  });

  it('sound is sent even before the radio reports transmit, at the level set', async () => {
    const { S, tx } = await load({ txLevel: 50 });
    S.lan = true;
    const sig = tone(24000, 48000);
    void tx.playOnRadio(sig, 48000);
    await vi.advanceTimersByTimeAsync(1000);
    const got = postedSamples();
    expect(got.length).toBeGreaterThanOrEqual(24000);
    expect(got.slice(0, 24000)).toEqual(Array.from(sig, (x) => pcmOf(Math.fround(x * 0.5))));
  });

  it('builds one 48 kHz graph for transmitters asking at once: gain → netsink → silent gain → output', async () => {
    const { S, tx } = await load();
    S.lan = true;
    const [a, b] = await Promise.all([tx.txContext(), tx.txContext()]);
    expect(a).toBe(b);
    expect(fakeAudio.made).toHaveLength(1);
    const ctx = fakeAudio.made[0] as FakeAudioContext;
    expect(ctx.sampleRate).toBe(48000);
    expect(netLoads).toEqual([ctx]);
    const [gain, silent] = ctx.gains as [FakeGain, FakeGain];
    const sink = ctx.worklets[0] as FakeWorkletNode;
    expect(sink.name).toBe('ic7-netsink');
    expect([...gain.outs]).toEqual([sink]);
    expect([...sink.outs]).toEqual([silent]);
    expect([...silent.outs]).toEqual([ctx.destination]);
    expect(silent.gain.value).toBe(0);
    expect(tx.TXA).toMatchObject({ ctx, gain, lan: { ctx, gain, sink } });
  });

  it('a failed post is forgotten: the next blocks still go', async () => {
    const { S, tx } = await load();
    S.lan = true;
    S.tx = true;
    failPosts = true;
    await tx.txContext();
    await vi.advanceTimersByTimeAsync(180);
    expect(posts.map((p) => p.pcm.length)).toEqual([2880, 2880, 2880]);
  });
});

describe('through the USB sound device', () => {
  it.each([
    { name: 'no output looks like the radio', outs: RADIO_OUT.filter((d) => d.deviceId !== 'r7300'), sinkChoice: true, msg: NO_RADIO_OUT },
    { name: 'no outputs at all', outs: [], sinkChoice: true, msg: NO_RADIO_OUT },
    { name: 'the browser cannot choose an output', outs: RADIO_OUT, sinkChoice: false, msg: NO_SINK_CHOICE },
  ])('$name: fails with its message before anything is played or keyed', async ({ outs, sinkChoice, msg }) => {
    devices = outs;
    fakeAudio.sinkChoice = sinkChoice;
    const { tx } = await load();
    await expect(tx.playOnRadio(tone(4800, 48000), 48000)).rejects.toThrow(msg);
    await expect(tx.txContext()).rejects.toThrow(new Error(msg));
    await vi.advanceTimersByTimeAsync(100);
    expect(fakeAudio.played).toHaveLength(0);
    expect(civLines).toHaveLength(0);
  });

  it('uses the output that looks like the radio, not the pseudo-devices, applied once; a chosen output wins', async () => {
    const { SET, tx } = await load();
    expect(await tx.radioOutId()).toBe('r7300');
    await tx.txContext();
    await tx.txContext();
    const ctx = fakeAudio.made[0] as FakeAudioContext;
    expect(fakeAudio.made).toHaveLength(1);
    expect(ctx.latencyHint).toBe('interactive');
    expect(ctx.sinkIds).toEqual(['r7300']);
    expect((ctx.gains[0] as FakeGain).gain.value).toBe(0.5);
    SET.txOut = 'chosen';
    await tx.txContext();
    expect(ctx.sinkIds).toEqual(['r7300', 'chosen']);
  });

  it('resolves when the sound has played, without the network tail', async () => {
    const { tx } = await load();
    let doneAt = -1;
    void tx.playOnRadio(tone(12000, 12000), 12000).then(() => (doneAt = Date.now()));
    await vi.advanceTimersByTimeAsync(1500);
    expect(doneAt).toBeGreaterThanOrEqual(1000);
    expect(doneAt).toBe(fakeAudio.played[0]?.endedAt);
    expect(tx.TXA.curSrc).toBeNull();
  });

  it('stopTxAudio cuts the sound short and its playOnRadio resolves', async () => {
    const { tx } = await load();
    let done = false;
    void tx.playOnRadio(tone(480000, 48000), 48000).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(200);
    expect(tx.TXA.curSrc).not.toBeNull();
    tx.stopTxAudio();
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(true);
    expect(tx.TXA.curSrc).toBeNull();
    tx.stopTxAudio(); // nothing playing: harmless
  });

  it('a sound the browser never plays (context kept suspended) ends a second after its length', async () => {
    fakeAudio.suspended = true;
    fakeAudio.resumeHangs = true;
    const { tx } = await load();
    const t0 = Date.now();
    let doneAt = -1;
    void tx.playOnRadio(tone(24000, 48000), 48000).then(() => (doneAt = Date.now()));
    await vi.advanceTimersByTimeAsync(5000);
    // 1000 ms waiting for the context, 500 ms of sound, 1000 ms of grace
    expect(doneAt - t0).toBe(2500);
    expect(tx.TXA.curSrc).toBeNull();
    expect(logTexts()).toContain("TX: l'audio non è stato riprodotto (contesto audio sospeso)");
  });

  it('a context that will not resume is used anyway after 1000 ms', async () => {
    fakeAudio.suspended = true;
    fakeAudio.resumeHangs = true;
    const { tx } = await load();
    let ready = false;
    void tx.txContext().then(() => (ready = true));
    await vi.advanceTimersByTimeAsync(999);
    expect(ready).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(ready).toBe(true);
  });

  it('takes the level from txLevel, and a change at once', async () => {
    const { SET, tx } = await load({ txLevel: 80 });
    const { gain } = await tx.txContext();
    expect(gain.gain.value).toBe(0.8);
    SET.txLevel = 30;
    tx.applyTxLevel();
    expect(gain.gain.value).toBe(0.3);
    SET.txLevel = 250;
    tx.applyTxLevel();
    expect(gain.gain.value).toBe(1);
  });
});

describe('speech from the PC microphone', () => {
  it('captures the chosen microphone, mono with the voice processing on, into the level node; off releases it', async () => {
    const stop = vi.fn();
    const stream = { getTracks: () => [{ stop }] };
    getUserMedia.mockResolvedValue(stream);
    const { tx } = await load({ txMic: 'mic1' });
    await tx.pcVoiceOn();
    expect(getUserMedia).toHaveBeenCalledWith({
      audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true, channelCount: 1, deviceId: { exact: 'mic1' } },
    });
    const ctx = fakeAudio.made[0] as FakeAudioContext;
    const node = tx.TXA.micSrc as unknown as { outs: Set<unknown>; stream: unknown };
    expect(node.stream).toBe(stream);
    expect([...node.outs]).toEqual([ctx.gains[0]]);
    expect(logTexts()).toContain('TX: voce dal microfono del PC verso la radio');

    tx.pcVoiceOff();
    expect(stop).toHaveBeenCalled();
    expect(node.outs.size).toBe(0);
    expect(tx.TXA).toMatchObject({ mic: null, micSrc: null });
  });

  it.each([
    { name: 'the microphone is refused', outs: RADIO_OUT, capture: true, why: 'Permission denied' },
    { name: 'there is no output towards the radio', outs: [], capture: true, why: NO_RADIO_OUT },
    { name: 'the browser cannot capture', outs: RADIO_OUT, capture: false, why: 'Accesso audio non disponibile in questo browser' },
  ])('$name: told in a toast and the log, not thrown', async ({ outs, capture, why }) => {
    devices = outs;
    getUserMedia.mockRejectedValue(new Error('Permission denied'));
    if (!capture) Object.defineProperty(navigator, 'mediaDevices', { configurable: true, value: { enumerateDevices: async () => devices } });
    const { tx } = await load();
    await tx.pcVoiceOn();
    expect(toasts()).toContain(`Voce dal PC non disponibile: ${why}`);
    expect(logTexts()).toContain(`Voce dal PC: ${why}`);
    expect(tx.TXA.mic).toBeNull();
  });
});

describe('DATA for the transmission', () => {
  it.each([
    { name: 'USB goes to USB-D and back', mode: 0x01, data: false, on: ['06 01 01', '1A 06 01 01'], back: ['06 01 01', '1A 06 00 00'] },
    { name: 'LSB goes to LSB-D and back', mode: 0x00, data: false, on: ['06 00 01', '1A 06 01 01'], back: ['06 00 01', '1A 06 00 00'] },
    { name: 'FM goes to FM-D and back', mode: 0x05, data: false, on: ['06 05 01', '1A 06 01 01'], back: ['06 05 01', '1A 06 00 00'] },
    { name: 'CW stays as it is', mode: 0x03, data: false, on: [], back: [] },
    { name: 'RTTY stays as it is', mode: 0x04, data: false, on: [], back: [] },
    { name: 'USB-D stays as it is', mode: 0x01, data: true, on: [], back: [] },
  ])('$name', async ({ mode, data, on, back }) => {
    const { S, tx } = await load();
    S.mode = mode;
    S.data = data;
    const t0 = Date.now();
    let onAt = -1;
    const pending = tx.dataOnForTx().then((prev) => {
      onAt = Date.now();
      return prev;
    });
    await vi.advanceTimersByTimeAsync(200);
    const prev = await pending;
    expect(prev).toEqual({ mode, data, changed: on.length > 0 });
    expect(sentCmds()).toEqual(on);
    // The radio gets time to settle in DATA before audio comes.
    if (on.length) expect(onAt - t0).toBeGreaterThanOrEqual(120);
    else expect(onAt).toBe(t0);

    civLines = [];
    void tx.dataRestore(prev);
    await vi.advanceTimersByTimeAsync(149);
    expect(civLines).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(50);
    expect(sentCmds()).toEqual(back);
    expect(S.data).toBe(data);
  });
});

describe('one transmission of page audio', () => {
  const send = async (settings: Record<string, unknown>, lan: boolean) => {
    const { S, tx } = await load(settings);
    const { transmitAudio } = await import('../src/audio/tx-send');
    S.lan = lan;
    S.mode = 0x01;
    S.data = false;
    S.freq = 14_074_000;
    let result: unknown = 'pending';
    void transmitAudio(tone(4800, 48000), 48000).then(
      () => (result = 'done'),
      (e: Error) => (result = e.message),
    );
    await vi.advanceTimersByTimeAsync(3000);
    return { S, tx, result };
  };

  it('over the network: DATA on, key, play, unkey 450 ms after the sound, DATA back, path released', async () => {
    const { S, tx, result } = await send({ txEnabled: true }, true);
    expect(result).toBe('done');
    expect(sentCmds()).toEqual(['06 01 01', '1A 06 01 01', '1C 00 01', '1C 00 00', '06 01 01', '1A 06 00 00']);
    expect(S.tx).toBe(false);
    expect(tx.TXA.busy).toBe(false);
    expect(posts.length).toBeGreaterThan(0);
  });

  it.each([
    { name: 'transmit commands disabled', settings: {}, lan: true, why: 'Abilita i comandi TX nelle impostazioni' },
    { name: 'no output towards the radio', settings: { txEnabled: true }, lan: false, why: NO_RADIO_OUT },
  ])('$name: refused, the radio never keyed', async ({ settings, lan, why }) => {
    devices = [{ kind: 'audiooutput', deviceId: 'pc', label: 'Altoparlanti (Realtek High Definition Audio)' }];
    const { tx, result } = await send(settings, lan);
    expect(result).toBe(why);
    expect(sentCmds()).not.toContain('1C 00 01');
    expect(tx.TXA.busy).toBe(false);
  });

  it('a second transmission while one is on the air is refused', async () => {
    const { tx } = await load({ txEnabled: true });
    const { transmitAudio } = await import('../src/audio/tx-send');
    tx.TXA.busy = true;
    await expect(transmitAudio(tone(10, 48000), 48000)).rejects.toThrow('Trasmissione già in corso');
    expect(civLines).toHaveLength(0);
  });
});
