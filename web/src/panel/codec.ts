// CI-V number codecs. Bytes are values 0..255; BCD bytes carry two decimal
// digits, high nibble first.

/** The byte's two decimal digits: high nibble × 10 + low nibble. */
export const bcdB = (b: number): number => ((b >> 4) & 0x0f) * 10 + (b & 0x0f);

/** Little-endian BCD: the first byte holds the lowest two digits. */
export function bcdToNum(bytes: ArrayLike<number>): number {
  let n = 0;
  for (let i = bytes.length - 1; i >= 0; i--) n = n * 100 + bcdB(bytes[i] ?? 0);
  return n;
}

/** `n` BCD bytes of a non-negative number, lowest digit pair first (14074000, 5 → 00 40 07 14 00). */
export function bcdEnc(value: number, n: number): number[] {
  const digits = String(Math.max(0, Math.round(value) || 0))
    .padStart(2 * n, '0')
    .slice(-2 * n);
  const out: number[] = [];
  for (let i = n - 1; i >= 0; i--) out.push(parseInt(digits.slice(2 * i, 2 * i + 2), 16));
  return out;
}

/** A level 0..255 as two BCD bytes, high pair first (255 → 02 55); out-of-range values are clamped. */
export function lvlEnc(value: number): [number, number] {
  const v = Math.min(255, Math.max(0, Math.round(value) || 0));
  const d = String(v).padStart(4, '0');
  return [parseInt(d.slice(0, 2), 16), parseInt(d.slice(2), 16)];
}

/** A level from its two BCD bytes, high pair first. */
export const lvlDec = (h: number, l: number): number => 100 * bcdB(h) + bcdB(l);

/** A RIT offset in Hz: low pair, high pair, sign (01 negative). The magnitude is capped at 9999. */
export function ritEnc(hz: number): [number, number, number] {
  const mag = Math.min(9999, Math.round(Math.abs(hz)) || 0);
  const d = String(mag).padStart(4, '0');
  return [parseInt(d.slice(2), 16), parseInt(d.slice(0, 2), 16), hz < 0 && mag > 0 ? 0x01 : 0x00];
}

/** A RIT offset from low pair, high pair, sign. */
export function ritDec(p: ArrayLike<number>): number {
  const mag = bcdB(p[0] ?? 0) + 100 * bcdB(p[1] ?? 0);
  return (p[2] ?? 0) !== 0 ? -mag : mag;
}

const HEX = '0123456789ABCDEF';

/** "FE FE 94 E0 03 FD" */
export function frameHex(bytes: ArrayLike<number>): string {
  let s = '';
  for (let i = 0; i < bytes.length; i++) {
    const b = (bytes[i] ?? 0) & 0xff;
    s += (i ? ' ' : '') + HEX[b >> 4] + HEX[b & 15];
  }
  return s;
}

/** "FEFE94E003FD" (the line format the program takes). */
export const frameLine = (bytes: ArrayLike<number>): string => frameHex(bytes).replace(/ /g, '');

/** Consecutive hexadecimal digit pairs as bytes; blanks are ignored, anything else gives []. */
export function hexToBytes(text: string): number[] {
  const s = text.replace(/\s+/g, '');
  if (!/^[0-9a-fA-F]*$/.test(s)) return [];
  const out: number[] = [];
  for (let i = 0; i + 1 < s.length; i += 2) out.push(parseInt(s.slice(i, i + 2), 16));
  return out;
}
