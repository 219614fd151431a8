// The page's picture of the radio, `S`, and the link fields that go with it.
// One record for the whole page: the parts read and write it directly and
// redraw what they changed.

import type { SerialPortLike, SerialReaderLike, SerialWriterLike } from '../panel/serial-types';

export type Vfo = 'A' | 'B';

export interface RadioState {
  // Link
  connected: boolean;
  /** A connect is under way. */
  connecting: boolean;
  addr: number;
  addrConfirmed: boolean;
  ctrl: number;
  lastRx: number;
  disconnecting: boolean;
  /** The current link is the network link. */
  lan: boolean;
  /** Browser link that never reads the port. */
  sendOnly: boolean;
  /** The last power command was off. */
  radioOff: boolean;
  // Browser serial transport
  port: SerialPortLike | null;
  writer: SerialWriterLike | null;
  reader: SerialReaderLike | null;
  readDone: Promise<void> | null;
  keepReading: boolean;
  stalled: boolean;
  stalledWrite: Promise<void> | null;
  // Radio
  freq: number;
  mode: number;
  filter: number;
  data: boolean;
  split: boolean;
  vfo: Vfo;
  tx: boolean;
  atu: number;
  agc: number;
  pre: number;
  att: boolean;
  nb: boolean;
  nr: boolean;
  /** Last known value of every 16h function, by sub-command. */
  fn: Record<number, number>;
  rit: number;
  ritOn: boolean;
  xitOn: boolean;
  ritBusy: number;
  localTuneTs: number;
  scopeOn: boolean;
  tuning: boolean;
  /** Tuning step in Hz. */
  step: number;
  /** Log polling and meter traffic too. */
  verbose: boolean;
}

export function initialState(): RadioState {
  return {
    connected: false,
    connecting: false,
    addr: 0x94,
    addrConfirmed: false,
    ctrl: 0xe0,
    lastRx: 0,
    disconnecting: false,
    lan: false,
    sendOnly: false,
    radioOff: false,
    port: null,
    writer: null,
    reader: null,
    readDone: null,
    keepReading: false,
    stalled: false,
    stalledWrite: null,
    freq: 14_074_000,
    mode: 0x01,
    filter: 1,
    data: false,
    split: false,
    vfo: 'A',
    tx: false,
    atu: 0,
    agc: 2,
    pre: 0,
    att: false,
    nb: false,
    nr: false,
    fn: {},
    rit: 0,
    ritOn: false,
    xitOn: false,
    ritBusy: 0,
    localTuneTs: 0,
    scopeOn: false,
    tuning: false,
    step: 100,
    verbose: false,
  };
}

export const S: RadioState = initialState();

/** Puts every field back to its initial value (tests, and nothing else). */
export function resetState(): void {
  Object.assign(S, initialState());
}
