import { describe, expect, it } from 'vitest';
import { bcdB, bcdEnc, bcdToNum, frameHex, hexToBytes, lvlDec, lvlEnc, ritDec, ritEnc } from '../src/panel/codec';

describe('BCD', () => {
  it.each([
    [0x00, 0],
    [0x09, 9],
    [0x10, 10],
    [0x99, 99],
    [0x55, 55],
  ])('bcdB(%i) = %i', (b, n) => expect(bcdB(b)).toBe(n));

  it.each([
    { n: 14_074_000, len: 5, bytes: [0x00, 0x40, 0x07, 0x14, 0x00] },
    { n: 470_000_000, len: 5, bytes: [0x00, 0x00, 0x00, 0x70, 0x04] },
    { n: 30_000, len: 5, bytes: [0x00, 0x00, 0x03, 0x00, 0x00] },
    { n: 9_999_999_999, len: 5, bytes: [0x99, 0x99, 0x99, 0x99, 0x99] },
    { n: 1, len: 5, bytes: [0x01, 0x00, 0x00, 0x00, 0x00] },
    { n: 7_074_000.4, len: 5, bytes: [0x00, 0x40, 0x07, 0x07, 0x00] }, // rounded
    { n: 7_074_000.5, len: 5, bytes: [0x01, 0x40, 0x07, 0x07, 0x00] },
    { n: 1234, len: 2, bytes: [0x34, 0x12] },
    { n: 123456, len: 2, bytes: [0x56, 0x34] }, // the lowest digits that fit
    { n: -5, len: 2, bytes: [0x00, 0x00] },
  ])('bcdEnc($n, $len)', ({ n, len, bytes }) => {
    expect(bcdEnc(n, len)).toEqual(bytes);
  });

  it.each([14_074_000, 0, 30_000, 74_800_000, 470_000_000, 1_234_567_890])('bcdToNum reverses bcdEnc for %i', (n) => {
    expect(bcdToNum(bcdEnc(n, 5))).toBe(n);
  });

  it('bcdToNum reads any length, lowest pair first', () => {
    expect(bcdToNum([0x00, 0x40, 0x07, 0x14, 0x00])).toBe(14_074_000);
    expect(bcdToNum([0x21])).toBe(21);
    expect(bcdToNum([])).toBe(0);
  });
});

describe('levels', () => {
  it.each([
    { v: 0, bytes: [0x00, 0x00] },
    { v: 128, bytes: [0x01, 0x28] },
    { v: 255, bytes: [0x02, 0x55] },
    { v: 300, bytes: [0x02, 0x55] },
    { v: -4, bytes: [0x00, 0x00] },
    { v: 99.6, bytes: [0x01, 0x00] },
    { v: Number.NaN, bytes: [0x00, 0x00] },
  ])('lvlEnc($v)', ({ v, bytes }) => {
    expect(lvlEnc(v)).toEqual(bytes);
  });

  it.each([0, 1, 99, 100, 128, 200, 255])('lvlDec reverses lvlEnc for %i', (v) => {
    const [h, l] = lvlEnc(v);
    expect(lvlDec(h, l)).toBe(v);
  });
});

describe('RIT offset', () => {
  it.each([
    { hz: -150, bytes: [0x50, 0x01, 0x01] },
    { hz: 150, bytes: [0x50, 0x01, 0x00] },
    { hz: -1200, bytes: [0x00, 0x12, 0x01] },
    { hz: 0, bytes: [0x00, 0x00, 0x00] },
    { hz: -0.2, bytes: [0x00, 0x00, 0x00] }, // no "minus zero"
    { hz: 12_345, bytes: [0x99, 0x99, 0x00] }, // capped at 9999
    { hz: -9_999, bytes: [0x99, 0x99, 0x01] },
  ])('ritEnc($hz)', ({ hz, bytes }) => {
    expect(ritEnc(hz)).toEqual(bytes);
  });

  it.each([
    { p: [0x50, 0x01, 0x01], hz: -150 },
    { p: [0x50, 0x01, 0x00], hz: 150 },
    { p: [0x00, 0x12, 0x01], hz: -1200 },
    { p: [0x05, 0x00, 0x02], hz: -5 }, // any non-zero sign byte is negative
  ])('ritDec($p) = $hz', ({ p, hz }) => {
    expect(ritDec(p)).toBe(hz);
  });
});

describe('hex text', () => {
  it('frameHex writes upper-case pairs separated by blanks', () => {
    expect(frameHex([0xfe, 0xfe, 0x94, 0xe0, 0x03, 0xfd])).toBe('FE FE 94 E0 03 FD');
    expect(frameHex(Uint8Array.from([0, 10]))).toBe('00 0A');
    expect(frameHex([])).toBe('');
  });

  it.each([
    { text: 'fefee0940300400714' + '00fd', bytes: [0xfe, 0xfe, 0xe0, 0x94, 0x03, 0x00, 0x40, 0x07, 0x14, 0x00, 0xfd] },
    { text: 'FE FE 94 E0 03 FD', bytes: [0xfe, 0xfe, 0x94, 0xe0, 0x03, 0xfd] },
    { text: 'fef', bytes: [0xfe] }, // a trailing half byte is dropped
    { text: '', bytes: [] },
    { text: 'zz01', bytes: [] },
  ])('hexToBytes($text)', ({ text, bytes }) => {
    expect(hexToBytes(text)).toEqual(bytes);
  });
});
