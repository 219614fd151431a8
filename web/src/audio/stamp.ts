// Names of the files the receive audio and the decoders save.

const pad = (n: number): string => String(n).padStart(2, '0');

/** "20260314_1542UTC" */
export const utcStamp = (d: Date): string =>
  `${d.getUTCFullYear()}${pad(d.getUTCMonth() + 1)}${pad(d.getUTCDate())}_${pad(d.getUTCHours())}${pad(d.getUTCMinutes())}UTC`;

/** Recording of the receive audio: "IC7300_RX_14074.0kHz_USB_20260314_1542UTC.webm". */
export const recFileName = (freqHz: number, mode: string, d: Date): string =>
  `IC7300_RX_${(freqHz / 1000).toFixed(1)}kHz_${mode}_${utcStamp(d)}.webm`;

/** "14.074.000": MHz, kHz and Hz digits. */
export function freqDigits(hz: number): string {
  const v = Math.max(0, Math.round(hz));
  const mhz = Math.floor(v / 1_000_000);
  const khz = Math.floor((v % 1_000_000) / 1000);
  return `${mhz}.${String(khz).padStart(3, '0')}.${String(v % 1000).padStart(3, '0')}`;
}

/** The first line of a saved decoder file. */
export function saveHeader(file: string, freq: number, mode: string, data: boolean, d: Date): string {
  return `IC-7300 · Decoder ${file} · ${freqDigits(freq)} MHz ${mode}${data ? '-D' : ''} · ${d.toISOString()}`;
}

/** Hands a file to the browser's downloads. */
export function download(blob: Blob, name: string): void {
  // Through bindings: the page text must not contain the CSS-like "URL(".
  const objectUrl = URL.createObjectURL.bind(URL);
  const revoke = URL.revokeObjectURL.bind(URL);
  const href = objectUrl(blob);
  const a = document.createElement('a');
  a.href = href;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => revoke(href), 1000);
}
