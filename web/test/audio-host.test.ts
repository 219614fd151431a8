// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadMarkup, logLines, toasts } from './support/page';

vi.mock('../src/ftx/slot', () => ({ slotFeed: vi.fn(), slotReset: vi.fn() }));
vi.mock('../src/ftx/tabs', () => ({ openFtxTab: vi.fn(), closeFtxTab: vi.fn(), clearFtxTab: vi.fn(), initFtxTabs: vi.fn() }));

async function page() {
  vi.resetModules();
  localStorage.clear();
  loadMarkup();
  const audio = await import('../src/audio/index');
  const { SET } = await import('../src/core/settings');
  const slot = await import('../src/ftx/slot');
  const tabs = await import('../src/ftx/tabs');
  audio.initAudio();
  return { ...audio, SET, slot, tabs };
}

const block = (): Float32Array => new Float32Array(600);
const el = (id: string): HTMLElement => document.getElementById(id) as HTMLElement;

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = '';
});

describe('decoder tabs', () => {
  it('builds the tabs in order and keeps the FT8 and WSPR panes', async () => {
    const ft8Pane = () => el('pane-ft8');
    const { selectTab } = await page();
    const labels = [...document.querySelectorAll('#dec-tabs .tab')].map((b) => b.textContent);
    expect(labels).toEqual(['CW', 'RTTY', 'PSK', 'Olivia · Contestia', 'NAVTEX · SITOR-B', 'FT8 · FT4', 'WSPR', 'Hell', 'Packet · APRS', 'SSTV', 'FAX meteo', 'DTMF', 'Utility', 'Voce', 'Lumaro']);
    const panes = [...el('dec-panes').children].map((p) => p.id);
    expect(panes).toEqual(labels.map((_, i) => `pane-${['cw', 'rtty', 'psk', 'olivia', 'navtex', 'ft8', 'wspr', 'hell', 'aprs', 'sstv', 'wefax', 'dtmf', 'util', 'voice', 'chat'][i]}`));
    expect(ft8Pane().querySelector('.term')).toBeNull(); // its content is the FT8 tab's own
    expect(el('pane-rtty').textContent).toContain('Decoder non ancora disponibile in questa versione.');
    selectTab('dec', 'rtty');
    expect(el('pane-rtty').hidden).toBe(false);
    expect(el('pane-cw').hidden).toBe(true);
    expect(document.querySelector('#dec-tabs .tab.on')?.textContent).toBe('RTTY');
  });

  it('opens and closes the FT8 slot recorder with its tab', async () => {
    const { selectTab, slot, tabs } = await page();
    selectTab('dec', 'ft8');
    expect(slot.slotReset).toHaveBeenCalledTimes(1);
    expect(tabs.openFtxTab).toHaveBeenCalledWith('ft8');
    selectTab('dec', 'wspr');
    expect(tabs.closeFtxTab).toHaveBeenCalledWith('ft8');
    expect(tabs.openFtxTab).toHaveBeenCalledWith('wspr');
  });

  it('shows the hint while audio is off, except on the voice tab', async () => {
    const { selectTab } = await page();
    expect(el('dec-hint').hidden).toBe(false);
    selectTab('dec', 'voice');
    expect(el('dec-hint').hidden).toBe(true);
    selectTab('dec', 'psk');
    expect(el('dec-hint').hidden).toBe(false);
  });
});

describe('decoder stream', () => {
  it('is gated off on CW and flows after a switch to RTTY without restarting audio', async () => {
    const { AUD, selectTab, dspFeed } = await page();
    const post = vi.fn();
    AUD.tapNode = { port: { postMessage: post } } as unknown as AudioWorkletNode;
    selectTab('dec', 'rtty');
    selectTab('dec', 'cw');
    expect(post).toHaveBeenLastCalledWith({ on: false });
    expect(window.KVN_DEBUG?.audio?.gate).toBe(false);
    selectTab('dec', 'rtty');
    expect(post).toHaveBeenLastCalledWith({ on: true });
    dspFeed(block());
    dspFeed(block());
    expect(window.KVN_DEBUG?.dsp).toMatchObject({ key: 'rtty', blocks: 2, samples: 1200, rate: 12000 });
  });

  it('sends FT8 blocks to the slot recorder', async () => {
    const { selectTab, dspFeed, slot } = await page();
    selectTab('dec', 'ft8');
    const b = block();
    dspFeed(b);
    expect(slot.slotFeed).toHaveBeenCalledWith(b);
  });

  it('drops a decoder that throws until it is created again', async () => {
    const { selectTab, dspFeed, registerDecoder } = await page();
    let made = 0;
    registerDecoder('psk', () => {
      made++;
      return {
        process() {
          throw new Error('fase persa');
        },
      };
    });
    selectTab('dec', 'psk');
    dspFeed(block());
    dspFeed(block());
    expect(logLines().filter(([, t]) => t.startsWith('Decoder psk'))).toEqual([['err', 'Decoder psk: fase persa']]);
    selectTab('dec', 'rtty');
    selectTab('dec', 'psk');
    dspFeed(block());
    expect(made).toBe(2);
    expect(logLines().filter(([, t]) => t.startsWith('Decoder psk'))).toHaveLength(2);
  });

  it('lights the RTTY signal LED and shows the Olivia quality', async () => {
    const { selectTab, dspFeed, registerDecoder } = await page();
    registerDecoder('rtty', () => ({ process() {}, on: true }));
    registerDecoder('olivia', () => ({ process() {}, quality: 1.3 }));
    selectTab('dec', 'rtty');
    dspFeed(block());
    expect(el('pane-rtty').querySelector('[data-sig]')?.classList.contains('on')).toBe(true);
    selectTab('dec', 'olivia');
    dspFeed(block());
    expect(el('pane-olivia').querySelector('[data-quality]')?.textContent).toBe('100 %');
  });
});

describe('click to tune', () => {
  const clickAt = (x: number): void => {
    const wf = el('aud-wf');
    wf.getBoundingClientRect = () => ({ left: 0, top: 0, width: 1000, height: 100, right: 1000, bottom: 100, x: 0, y: 0, toJSON: () => ({}) });
    wf.dispatchEvent(new MouseEvent('click', { clientX: x * 1000, bubbles: true }));
  };

  it('on FT8 changes nothing', async () => {
    const { selectTab, SET } = await page();
    selectTab('dec', 'ft8');
    const before = JSON.stringify(SET);
    clickAt(0.5);
    expect(JSON.stringify(SET)).toBe(before);
    expect(toasts()).toEqual([]);
  });

  it('on RTTY with a 6 kHz band sets the centre to 3000 Hz, through setFc or by rebuilding', async () => {
    const { selectTab, SET, registerDecoder } = await page();
    SET.wfMax = 6000;
    const setFc = vi.fn();
    let built = 0;
    registerDecoder('rtty', () => (built++, { process() {}, setFc }));
    registerDecoder('hell', () => (built++, { process() {} }));
    selectTab('dec', 'rtty');
    clickAt(0.5);
    expect(SET.rtFc).toBe(3000);
    expect(setFc).toHaveBeenCalledWith(3000);
    expect(toasts()).toEqual(['Centro decoder: 3000 Hz']);
    selectTab('dec', 'hell');
    clickAt(0.25);
    expect(SET.hlFc).toBe(1500);
    expect(built).toBe(3); // rtty, hell, hell again without setFc
  });

  it('on CW sets the tone by hand and tells the Goertzel processor', async () => {
    const { AUD, decHooks } = await page();
    const post = vi.fn();
    AUD.cwNode = { port: { postMessage: post } } as unknown as AudioWorkletNode;
    const setTone = vi.fn();
    decHooks.cwSetTone = setTone;
    clickAt(0.25);
    expect(setTone).toHaveBeenCalledWith(750);
    expect(post).toHaveBeenCalledWith({ f: 750 });
    expect(toasts()).toEqual(['Tono decoder CW: 750 Hz']);
  });
});

describe('terminals', () => {
  const at = (s: number): Date => new Date(Date.UTC(2026, 0, 1, 12, 0, s));

  it('stamps the first line and lines after more than 8 s, not a lone newline', async () => {
    const { termWrite } = await page();
    const t = document.createElement('div');
    termWrite(t, 'CQ CQ', at(0));
    termWrite(t, ' DE IZ1', at(8)); // 8 s exactly: same line
    termWrite(t, '\n', at(30));
    termWrite(t, 'K', at(40));
    termWrite(t, 'QRZ', at(50));
    expect(t.textContent).toBe('[12:00:00] CQ CQ DE IZ1\n[12:00:40] K\n[12:00:50] QRZ');
  });

  it('keeps the last 32000 characters once past 40000', async () => {
    const { termWrite } = await page();
    const t = document.createElement('div');
    termWrite(t, 'x'.repeat(38989), at(0)); // with its 11-character stamp: exactly 39000
    termWrite(t, 'y'.repeat(1000), at(1));
    expect(t.textContent?.length).toBe(40000);
    termWrite(t, 'z', at(2));
    expect(t.textContent?.length).toBe(32000);
    expect(t.textContent?.endsWith('yz')).toBe(true);
  });
});

describe('panel buttons', () => {
  it('clears the active terminals and copies them', async () => {
    const { selectTab, termWrite } = await page();
    selectTab('dec', 'dtmf');
    const term = el('pane-dtmf').querySelector('.term') as HTMLElement;
    termWrite(term, '123#', new Date(Date.UTC(2026, 0, 1)));
    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    el('dec-copy').click();
    await vi.waitFor(() => expect(writeText).toHaveBeenCalledWith('[00:00:00] 123#'));
    el('dec-clear').click();
    expect(term.textContent).toBe('');
  });
});

describe('recording', () => {
  it('is refused without capture audio', async () => {
    const { AUD } = await page();
    AUD.audioOn = true;
    AUD.source = 'net';
    el('aud-rec').click();
    expect(toasts()).toEqual(["Avvia prima l'audio RX"]);
    expect(AUD.mrec).toBeNull();
  });
});
