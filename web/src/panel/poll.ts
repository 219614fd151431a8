// Keeping the picture of the radio fresh: the initial read after connecting
// and the polling cycles (every 120 ms through the program, every 300 ms,
// more cautiously, over the browser's own serial port).

import { NATIVE } from '../core/api';
import { S } from '../core/state';
import { sleep } from '../core/timeout';
import { civ, txBusy } from './civ';

export const APP_POLL_MS = 120;
export const BROWSER_POLL_MS = 300;
/** No accepted frame for this long: the radio counts as silent. */
export const SILENT_MS = 4000;

type Cmd = readonly number[];

const LEVEL_SUBS = [0x01, 0x02, 0x03, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x12, 0x15, 0x16, 0x17];
const FUNC_SUBS = [0x02, 0x12, 0x22, 0x40, 0x41, 0x44, 0x45, 0x46, 0x47, 0x48, 0x50];

/** Everything the page shows, read one entry per two ticks in the program. */
export const READ_ALL: readonly Cmd[] = [
  [0x03],
  [0x04],
  [0x1a, 0x06],
  [0x0f],
  [0x11],
  [0x1c, 0x00],
  [0x1c, 0x01],
  [0x21, 0x00],
  [0x21, 0x01],
  [0x21, 0x02],
  ...LEVEL_SUBS.map((s) => [0x14, s]),
  ...FUNC_SUBS.map((s) => [0x16, s]),
];

const TX_METER_PAIRS: readonly Cmd[][] = [
  [[0x15, 0x11], [0x15, 0x14]], // PO, COMP
  [[0x15, 0x12], [0x15, 0x15]], // SWR, Vd
  [[0x15, 0x13], [0x15, 0x16]], // ALC, Id
];

/** The commands of one program polling tick (`tick` counted from 1), and the next rotation index. */
export function appTickCommands(tick: number, tx: boolean, rot: number): { cmds: Cmd[]; rot: number } {
  const cmds: Cmd[] = [];
  if (tx) cmds.push(...(TX_METER_PAIRS[tick % 3] as Cmd[]));
  else {
    cmds.push([0x15, 0x02]);
    if (tick % 8 === 0) cmds.push([0x15, 0x15]);
  }
  if (tick % 2 === 0) {
    cmds.push(READ_ALL[rot % READ_ALL.length] as Cmd);
    rot = (rot + 1) % READ_ALL.length;
  }
  if (tick % 20 === 0) cmds.push([0x1c, 0x00]);
  return { cmds, rot };
}

/** The commands of one counted browser polling tick. */
export function browserTickCommands(tick: number, tx: boolean, silent: boolean): Cmd[] {
  if (silent) return tick % 10 === 0 ? [[0x03]] : [];
  const cmds: Cmd[] = tx ? [[0x15, 0x11], [0x15, 0x12]] : [[0x15, 0x02]];
  if (tick % 7 === 0) cmds.push([0x03], [0x04]);
  if (tick % 15 === 0) cmds.push([0x1a, 0x06], [0x1c, 0x00]);
  if (tick % 40 === 0) cmds.push([0x16, 0x02], [0x16, 0x12], [0x11]);
  return cmds;
}

/** The radio has not been heard from (never, or not for SILENT_MS). */
export const radioSilent = (now: number = Date.now()): boolean => !S.lastRx || now - S.lastRx > SILENT_MS;

export const BROWSER_INITIAL: readonly Cmd[] = [
  [0x03],
  [0x04],
  [0x1a, 0x06],
  [0x14, 0x01],
  [0x14, 0x02],
  [0x14, 0x03],
  [0x14, 0x06],
  [0x14, 0x0a],
  [0x16, 0x02],
  [0x16, 0x12],
  [0x16, 0x22],
  [0x16, 0x40],
  [0x11],
  [0x0f],
  [0x1c, 0x00],
  [0x1c, 0x01],
];

/** Reads everything once after connecting (and after a power-on). */
export async function initialRead(): Promise<void> {
  if (NATIVE) {
    for (const c of READ_ALL) void civ(c, { quiet: true });
    await sleep(50);
    return;
  }
  for (const c of BROWSER_INITIAL) {
    if (!S.connected || !S.writer || S.stalled) return;
    await civ(c, { quiet: true });
  }
}

let timer: ReturnType<typeof setInterval> | undefined;
let tick = 0;
let rot = 0;

const hidden = (): boolean => typeof document !== 'undefined' && document.visibilityState === 'hidden';

function appTick(): void {
  if (!S.connected) return;
  tick++;
  const plan = appTickCommands(tick, S.tx, rot);
  rot = plan.rot;
  for (const c of plan.cmds) void civ(c, { quiet: true });
}

function browserTick(): void {
  if (!S.connected || S.stalled || hidden() || txBusy()) return;
  tick++;
  for (const c of browserTickCommands(tick, S.tx, radioSilent())) void civ(c, { quiet: true });
}

/** Starts polling afresh (tick counter and rotation from the start). */
export function startPolling(): void {
  stopPolling();
  tick = 0;
  rot = 0;
  timer = NATIVE ? setInterval(appTick, APP_POLL_MS) : setInterval(browserTick, BROWSER_POLL_MS);
}

export function stopPolling(): void {
  clearInterval(timer);
  timer = undefined;
}

export const polling = (): boolean => timer !== undefined;
