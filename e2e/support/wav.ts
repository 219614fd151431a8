// Small WAV files for the browser's fake capture device and the simulator.

import { writeFile } from 'node:fs/promises';

/** 16-bit mono PCM of `seconds` at `rate`: the sum of `tones` (Hz), each at `amp` of full scale. */
export function toneSamples(rate: number, seconds: number, tones: readonly number[], amp = 0.2): Int16Array {
  const n = Math.round(rate * seconds);
  const out = new Int16Array(n);
  for (let i = 0; i < n; i++) {
    let v = 0;
    for (const f of tones) v += amp * Math.sin((2 * Math.PI * f * i) / rate);
    out[i] = Math.max(-32767, Math.min(32767, Math.round(v * 32767)));
  }
  return out;
}

/** Writes 16-bit mono PCM as a WAV file. */
export async function writeWav(path: string, rate: number, pcm: Int16Array): Promise<void> {
  const data = Buffer.from(pcm.buffer, pcm.byteOffset, pcm.byteLength);
  const h = Buffer.alloc(44);
  h.write('RIFF', 0);
  h.writeUInt32LE(36 + data.length, 4);
  h.write('WAVEfmt ', 8);
  h.writeUInt32LE(16, 16);
  h.writeUInt16LE(1, 20);
  h.writeUInt16LE(1, 22);
  h.writeUInt32LE(rate, 24);
  h.writeUInt32LE(rate * 2, 28);
  h.writeUInt16LE(2, 32);
  h.writeUInt16LE(16, 34);
  h.write('data', 36);
  h.writeUInt32LE(data.length, 40);
  await writeFile(path, Buffer.concat([h, data]));
}

/** Reads a 16-bit mono PCM WAV (as written by the simulator's recorder). */
export function readWav(buf: Buffer): { rate: number; pcm: Int16Array } {
  if (buf.toString('ascii', 0, 4) !== 'RIFF' || buf.toString('ascii', 8, 12) !== 'WAVE') throw new Error('not a WAV file');
  let off = 12;
  let rate = 0;
  while (off + 8 <= buf.length) {
    const id = buf.toString('ascii', off, off + 4);
    const len = buf.readUInt32LE(off + 4);
    if (id === 'fmt ') rate = buf.readUInt32LE(off + 12);
    if (id === 'data') {
      const end = Math.min(buf.length, off + 8 + len);
      const bytes = buf.subarray(off + 8, end - ((end - off - 8) % 2));
      return { rate, pcm: new Int16Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length)) };
    }
    off += 8 + len + (len % 2);
  }
  throw new Error('WAV without data');
}
