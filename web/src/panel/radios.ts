// Radio data shared by the parser and the controls: mode codes and the
// supported radios.

import { SET } from '../core/settings';

export interface ModeDef {
  code: number;
  name: string;
}

/** CI-V mode codes, in the order of the mode buttons. */
export const MODES: readonly ModeDef[] = [
  { code: 0x00, name: 'LSB' },
  { code: 0x01, name: 'USB' },
  { code: 0x03, name: 'CW' },
  { code: 0x07, name: 'CW-R' },
  { code: 0x04, name: 'RTTY' },
  { code: 0x08, name: 'RTTY-R' },
  { code: 0x02, name: 'AM' },
  { code: 0x05, name: 'FM' },
];

/** Modes in which the DATA sub-mode is valid: LSB, USB, AM, FM. */
export const DATA_OK: readonly number[] = [0x00, 0x01, 0x02, 0x05];

export const modeName = (code: number): string => MODES.find((m) => m.code === code)?.name ?? '?';
export const isMode = (code: number): boolean => MODES.some((m) => m.code === code);

export interface RadioDef {
  name: string;
  yaesu: boolean;
  hamlib: boolean;
  lan: boolean;
  scope: boolean;
  /** Suggested serial speed (0: the Hamlib model's own). */
  baud: number;
  /** Highest frequency accepted anywhere on the page, Hz. */
  maxHz: number;
  /** Full-scale power, W. */
  maxW: number;
  /** Set-up text for the settings dialog, with <b> markup. */
  note: string;
}

const ICOM_NOTE =
  'Sulla radio: MENU › SET › Connectors › CI-V: <b>CI-V Baud Rate</b> uguale a quello scelto qui, <b>CI-V USB Port = Unlink from [REMOTE]</b>, <b>CI-V USB Echo Back = OFF</b>, <b>CI-V Transceive = ON</b>.';
const YAESU_NOTE =
  'Sulla radio: menu <b>CAT RATE</b> uguale al baud scelto qui (consigliato 38400) e <b>CAT RTS = OFF</b>; usa la porta <b>Enhanced COM</b> del cavo USB.';

/** Supported radios, by the model keys of the program. */
export const RADIOS: Record<string, RadioDef> = {
  ic7300: { name: 'IC-7300 · IC-7300MK2', yaesu: false, hamlib: false, lan: true, scope: true, baud: 115200, maxHz: 74_800_000, maxW: 100, note: ICOM_NOTE },
  ic7610: { name: 'IC-7610', yaesu: false, hamlib: false, lan: true, scope: true, baud: 115200, maxHz: 60_000_000, maxW: 100, note: ICOM_NOTE },
  ic705: { name: 'IC-705', yaesu: false, hamlib: false, lan: true, scope: true, baud: 115200, maxHz: 470_000_000, maxW: 10, note: ICOM_NOTE },
  ft710: { name: 'FT-710', yaesu: true, hamlib: false, lan: false, scope: false, baud: 38400, maxHz: 56_000_000, maxW: 100, note: YAESU_NOTE },
  hamlib: {
    name: 'Hamlib',
    yaesu: false,
    hamlib: true,
    lan: false,
    scope: false,
    baud: 0,
    maxHz: 470_000_000,
    maxW: 100,
    note: 'Radio pilotata da <b>Hamlib</b> (rigctld): scegli il modello e la velocità indicati nel manuale della radio.',
  },
  ftdx3000: { name: 'FTDX3000', yaesu: true, hamlib: false, lan: false, scope: false, baud: 38400, maxHz: 56_000_000, maxW: 100, note: YAESU_NOTE },
  ft991: { name: 'FT-991', yaesu: true, hamlib: false, lan: false, scope: false, baud: 38400, maxHz: 470_000_000, maxW: 100, note: YAESU_NOTE },
  ft991a: { name: 'FT-991A', yaesu: true, hamlib: false, lan: false, scope: false, baud: 38400, maxHz: 470_000_000, maxW: 100, note: YAESU_NOTE },
};

export const DEFAULT_MODEL = 'ic7300';

/** The row of the chosen model, or the IC-7300's. */
export function radioDef(): RadioDef {
  return RADIOS[SET.model] ?? (RADIOS[DEFAULT_MODEL] as RadioDef);
}

/** The key of the model in use ("ic7300" when the saved one is unknown). */
export const modelKey = (): string => (RADIOS[SET.model] ? SET.model : DEFAULT_MODEL);

/** Lowest frequency the page accepts, Hz. */
export const MIN_HZ = 30_000;

/** Icom models by CI-V address, for the radio label. */
export const ICOM_BY_ADDR: Readonly<Record<number, string>> = {
  0x94: 'IC-7300',
  0xb6: 'IC-7300MK2',
  0x98: 'IC-7610',
  0xa4: 'IC-705',
};

export const hex2 = (b: number): string => (b & 0xff).toString(16).toUpperCase().padStart(2, '0');
