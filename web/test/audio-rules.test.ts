import { describe, expect, it } from 'vitest';
import { diagnoseMic } from '../src/audio/mic-diagnose';
import { inputEntries, isRadioAudio } from '../src/audio/radio-audio';
import { freqDigits, recFileName, saveHeader, utcStamp } from '../src/audio/stamp';

const ICOM = { hamlib: false, yaesu: false };
const YAESU = { hamlib: false, yaesu: true };
const HAMLIB = { hamlib: true, yaesu: false };

describe('recognising the radio sound card', () => {
  it.each([
    [ICOM, 'Microphone (USB Audio CODEC)', true],
    [ICOM, 'IC-7300 Audio', true],
    [ICOM, 'ICOM IC-705', true],
    [ICOM, 'USB Audio Device', true],
    [ICOM, 'Realtek High Definition Audio', false],
    [ICOM, 'USB Audio CODEC (FT-991A)', false],
    [ICOM, 'FTDX10 USB Audio CODEC', false],
    [ICOM, 'FT-DX101 USB Audio CODEC', false],
    [ICOM, 'Yaesu USB Audio CODEC', false],
    [YAESU, 'USB Audio CODEC', true],
    [YAESU, 'FT-710 Audio', true],
    [YAESU, 'FT-991A', true],
    [YAESU, 'IC-7300 USB Audio CODEC', false],
    [YAESU, 'Icom USB Audio CODEC', false],
    [YAESU, 'USB Audio Device', false],
    [HAMLIB, 'SignaLink USB', true],
    [HAMLIB, 'Kenwood Transceiver', true],
    [HAMLIB, 'Elecraft Radio', true],
    [HAMLIB, 'IC-7300 USB Audio CODEC', true],
    [HAMLIB, 'Webcam C920', false],
  ])('%o %s → %s', (family, label, want) => {
    expect(isRadioAudio(label, family)).toBe(want);
  });

  it('lists inputs without pseudo-devices, names the nameless and marks the radio', () => {
    const dev = (deviceId: string, label: string, kind = 'audioinput') => ({ deviceId, label, kind });
    const entries = inputEntries(
      [dev('default', 'Default'), dev('communications', 'Comms'), dev('a', 'Webcam'), dev('o', 'Speakers', 'audiooutput'), dev('b', ''), dev('c', 'USB Audio CODEC')],
      ICOM,
      (s) => s,
    );
    expect(entries.map((e) => [e.id, e.text, e.radio])).toEqual([
      ['a', 'Webcam', false],
      ['b', 'Ingresso audio 2', false],
      ['c', 'USB Audio CODEC  ← radio', true],
    ]);
  });
});

describe('why capture was refused', () => {
  const env = { policyBlocks: false, permission: 'prompt' };
  it.each([
    { e: { name: 'NotAllowedError', message: 'x' }, env: { policyBlocks: true, permission: 'denied' }, starts: 'Il server blocca il microfono' },
    { e: { name: 'NotAllowedError', message: 'Permission denied by system' }, env: { ...env, permission: 'denied' }, starts: 'Windows blocca il microfono' },
    { e: { name: 'NotAllowedError', message: 'Permission dismissed' }, env: { ...env, permission: 'denied' }, starts: 'Chrome ha il microfono bloccato' },
    { e: { name: 'NotAllowedError', message: 'Permission dismissed' }, env, starts: 'Chrome ha bloccato temporaneamente' },
    { e: { name: 'NotAllowedError', message: 'Permission denied' }, env, starts: 'Permesso microfono non concesso' },
    { e: { name: 'NotReadableError', message: 'busy' }, env, starts: 'La scheda audio è occupata' },
    { e: { name: 'NotFoundError', message: '' }, env, starts: 'La scheda audio scelta non è collegata' },
    { e: { name: 'OverconstrainedError', message: '' }, env, starts: 'La scheda audio scelta non è collegata' },
    { e: { name: 'SecurityError', message: '' }, env, starts: 'Il browser consente il microfono solo in HTTPS' },
    { e: { name: 'AbortError', message: 'boom' }, env, starts: 'Accesso audio non riuscito: AbortError boom' },
  ])('$e.name "$e.message" → $starts', ({ e, env: en, starts }) => {
    expect(diagnoseMic(e, en).startsWith(starts)).toBe(true);
  });
});

describe('file names', () => {
  const d = new Date(Date.UTC(2026, 2, 4, 5, 7, 59));
  it('stamps in UTC', () => {
    expect(utcStamp(d)).toBe('20260304_0507UTC');
  });
  it.each([
    { hz: 14_074_000, mode: 'USB', name: 'IC7300_RX_14074.0kHz_USB_20260304_0507UTC.webm' },
    { hz: 7_010_550, mode: 'CW', name: 'IC7300_RX_7010.6kHz_CW_20260304_0507UTC.webm' },
  ])('recording at $hz Hz', ({ hz, mode, name }) => {
    expect(recFileName(hz, mode, d)).toBe(name);
  });
  it.each([
    [14_074_000, '14.074.000'],
    [7_010_550, '7.010.550'],
    [145_500_005, '145.500.005'],
  ])('%i Hz reads %s', (hz, s) => {
    expect(freqDigits(hz)).toBe(s);
  });
  it('heads a saved decoder text', () => {
    expect(saveHeader('RTTY', 14_080_000, 'USB', true, d)).toBe('IC-7300 · Decoder RTTY · 14.080.000 MHz USB-D · 2026-03-04T05:07:59.000Z');
  });
});
