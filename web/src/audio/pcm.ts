// The network audio stream: little-endian signed 16-bit mono at 48 kHz, cut
// into chunks anywhere (even inside a sample).

export const NET_RATE = 48000;

/** Joins a byte left over from one chunk to the next and turns samples into floats. */
export class PcmJoiner {
  private left: number | null = null;

  push(bytes: Uint8Array): Float32Array<ArrayBuffer> {
    const carry = this.left === null ? 0 : 1;
    const total = bytes.length + carry;
    const n = total >> 1;
    const at = (i: number): number => (carry ? (i === 0 ? (this.left as number) : (bytes[i - 1] as number)) : (bytes[i] as number));
    const out = new Float32Array(n);
    for (let k = 0; k < n; k++) {
      const v = at(2 * k) | (at(2 * k + 1) << 8);
      out[k] = (v >= 0x8000 ? v - 0x10000 : v) / 32768;
    }
    this.left = total % 2 ? (bytes[bytes.length - 1] as number) : null;
    return out;
  }
}

/**
 * Linear interpolation of one chunk from `from` Hz to `to` Hz:
 * round(n × to / from) samples at positions i × from / to; the last
 * positions use the chunk's last sample when the next one is missing.
 */
export function resampleLinear(x: Float32Array, from: number, to: number): Float32Array<ArrayBuffer> {
  const n = x.length;
  const m = Math.round((n * to) / from);
  const out = new Float32Array(m);
  if (n === 0) return out;
  const last = x[n - 1] as number;
  for (let i = 0; i < m; i++) {
    const pos = (i * from) / to;
    const i0 = Math.min(n - 1, Math.floor(pos));
    const t = pos - i0;
    const a = x[i0] as number;
    const b = i0 + 1 < n ? (x[i0 + 1] as number) : last;
    out[i] = a + (b - a) * t;
  }
  return out;
}
