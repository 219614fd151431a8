// The decoder tabs: order, labels, saved-file names, which of them take the
// 12 kHz decoder stream, and the settings keys of the movable centres.

export type DecKey =
  | 'cw'
  | 'rtty'
  | 'psk'
  | 'olivia'
  | 'navtex'
  | 'ft8'
  | 'wspr'
  | 'hell'
  | 'aprs'
  | 'sstv'
  | 'wefax'
  | 'dtmf'
  | 'util'
  | 'voice'
  | 'chat';

export interface DecTab {
  key: DecKey;
  label: string;
  file: string;
}

export const DEC_TABS: readonly DecTab[] = [
  { key: 'cw', label: 'CW', file: 'CW' },
  { key: 'rtty', label: 'RTTY', file: 'RTTY' },
  { key: 'psk', label: 'PSK', file: 'PSK' },
  { key: 'olivia', label: 'Olivia · Contestia', file: 'OLIVIA' },
  { key: 'navtex', label: 'NAVTEX · SITOR-B', file: 'NAVTEX' },
  { key: 'ft8', label: 'FT8 · FT4', file: 'FT8' },
  { key: 'wspr', label: 'WSPR', file: 'WSPR' },
  { key: 'hell', label: 'Hell', file: 'HELL' },
  { key: 'aprs', label: 'Packet · APRS', file: 'APRS' },
  { key: 'sstv', label: 'SSTV', file: 'SSTV' },
  { key: 'wefax', label: 'FAX meteo', file: 'WEFAX' },
  { key: 'dtmf', label: 'DTMF', file: 'DTMF' },
  { key: 'util', label: 'Utility', file: 'UTILITY' },
  { key: 'voice', label: 'Voce', file: 'VOCE' },
  { key: 'chat', label: 'Lumaro', file: 'LUMARO' },
];

export const isDecKey = (k: string): k is DecKey => DEC_TABS.some((t) => t.key === k);

/** Tabs that receive the decoder stream: all but CW, which uses the tone magnitude. */
export const DSP_TYPES: ReadonlySet<DecKey> = new Set(DEC_TABS.map((t) => t.key).filter((k) => k !== 'cw'));

/** Settings key and default of the audio centre of the decoders that have one. */
export const FC_KEYS: Readonly<Partial<Record<DecKey, { key: string; def: number }>>> = {
  rtty: { key: 'rtFc', def: 1500 },
  psk: { key: 'psFc', def: 1000 },
  olivia: { key: 'olFc', def: 1500 },
  navtex: { key: 'nxFc', def: 1000 },
  hell: { key: 'hlFc', def: 1000 },
  aprs: { key: 'apFc', def: 1700 },
};

/** A decoder as the host sees it. */
export interface Decoder {
  process(block: Float32Array): void;
  /** Moves the centre without rebuilding. */
  setFc?(hz: number): void;
  /** Signal present. */
  on?: boolean;
  /** 0..1 (Olivia). */
  quality?: number;
  fc?: number;
  /** Centre after automatic frequency control. */
  fcNow?: number;
  shift?: number;
  params?: { shift?: number };
  /** Frees what the decoder holds when its tab is left. */
  dispose?(): void;
}
