// Received CI-V frames: which ones are for the page, and what they say.

import { log } from '../core/log';
import { S } from '../core/state';
import { tr } from '../core/tr';
import { scheduleBandStack } from './bands';
import { bcdToNum, frameHex, lvlDec, ritDec } from './codec';
import { showRadioId } from './controls';
import { renderFreq } from './freq';
import { renderFuncs, renderGenericFuncs } from './funcs';
import { hooks } from './hooks';
import { onLevel } from './levels';
import { renderMode } from './mode';
import { DATA_OK, MIN_HZ, hex2, isMode, radioDef } from './radios';
import { renderRit } from './rit';

/** A local frequency change wins over the radio's reports for this long. */
export const FREQ_BUSY_MS = 450;
/** A local slider or RIT move wins over the radio's reports for this long. */
export const LEVEL_BUSY_MS = 900;

/** Commands logged only in verbose mode: transceive, polling answers, meters, scope, OK. */
const NOISY = new Set([0x00, 0x01, 0x03, 0x04, 0x15, 0x27, 0xfb]);

/** The single entry for received traffic: one frame ending with FD. */
export function handleFrame(bytes: ArrayLike<number>): void {
  const n = bytes.length;
  let i = 0;
  while (i < n && bytes[i] !== 0xfe) i++;
  if (i >= n) return;
  const start = i;
  while (i < n && bytes[i] === 0xfe) i++;
  if (i - start < 2 || n - i < 4 || bytes[n - 1] !== 0xfd) return;

  const to = bytes[i] as number;
  const from = bytes[i + 1] as number;
  const cmd = bytes[i + 2] as number;
  const payload = Array.from({ length: n - 1 - (i + 3) }, (_, k) => bytes[i + 3 + k] as number);

  if (from === S.ctrl) return; // our own command coming back
  if (to !== S.ctrl && to !== 0x00) return;
  if (!S.addrConfirmed) {
    S.addr = from;
    S.addrConfirmed = true;
    log('info', `${tr('Radio rilevata all\'indirizzo CI-V ')}${hex2(from)}h`);
  } else if (from !== S.addr) {
    return; // another radio on the bus
  }

  S.lastRx = Date.now();
  if (!NOISY.has(cmd) || S.verbose) log('rx', `RX ${frameHex(Array.prototype.slice.call(bytes, start))}`);
  interpret(cmd, payload);
}

function interpret(cmd: number, p: number[]): void {
  const len = p.length;
  const sub = p[0] ?? -1;
  const b1 = p[1] ?? 0;
  switch (cmd) {
    case 0x00:
    case 0x03:
      if (len >= 5) onFreq(bcdToNum(p.slice(0, 5)));
      return;
    case 0x01:
    case 0x04:
      if (len >= 1) onMode(sub, p[1]);
      return;
    case 0x0f:
      if (len >= 1) {
        S.split = sub === 0x01;
        renderFuncs();
      }
      return;
    case 0x11:
      if (len >= 1) {
        S.att = sub !== 0x00;
        renderFuncs();
      }
      return;
    case 0x14:
      if (len >= 3) onLevel(sub, lvlDec(b1, p[2] ?? 0));
      return;
    case 0x15:
      if (len >= 3) hooks.onMeter(sub, lvlDec(b1, p[2] ?? 0));
      return;
    case 0x16:
      if (len >= 2) onFunc(sub, b1);
      return;
    case 0x19:
      if (len >= 2 && sub === 0x00) showRadioId(b1);
      return;
    case 0x1a:
      if (len >= 2 && sub === 0x06) {
        S.data = b1 === 0x01;
        const f = p[2];
        if (f !== undefined && f >= 1 && f <= 3) S.filter = f;
        renderMode();
      }
      return;
    case 0x1c:
      if (len < 2) return;
      if (sub === 0x00) {
        const tx = b1 === 0x01;
        if (tx !== S.tx) {
          S.tx = tx;
          hooks.renderTx();
        }
      } else if (sub === 0x01) {
        S.atu = b1;
        renderFuncs();
      }
      return;
    case 0x21:
      if (sub === 0x00 && len >= 4) {
        if (Date.now() - S.ritBusy >= LEVEL_BUSY_MS) S.rit = ritDec(p.slice(1, 4));
        renderRit();
      } else if (sub === 0x01 && len >= 2) {
        S.ritOn = b1 === 0x01;
        renderRit();
      } else if (sub === 0x02 && len >= 2) {
        S.xitOn = b1 === 0x01;
        renderRit();
      }
      return;
    case 0x27:
      if (sub === 0x00 && len >= 4) hooks.onScope(p);
      return;
    case 0xfa:
      log('warn', tr('La radio ha risposto NG: comando non accettato in questo stato'));
      return;
    default:
      return;
  }
}

/** A frequency from the radio. */
export function onFreq(hz: number): void {
  if (Date.now() - S.localTuneTs < FREQ_BUSY_MS) return;
  if (hz < MIN_HZ || hz > radioDef().maxHz) return;
  if (hz === S.freq) return;
  S.freq = hz;
  renderFreq();
  scheduleBandStack();
}

/** A mode (and maybe filter) from the radio. */
export function onMode(code: number, filter: number | undefined): void {
  if (!isMode(code)) return;
  S.mode = code;
  if (filter !== undefined && filter >= 1 && filter <= 3) S.filter = filter;
  if (!DATA_OK.includes(code)) S.data = false;
  renderMode();
}

/** A 16h function value from the radio. */
export function onFunc(sub: number, value: number): void {
  S.fn[sub] = value;
  renderGenericFuncs();
  if (sub === 0x02) S.pre = value;
  else if (sub === 0x12) S.agc = value;
  else if (sub === 0x22) S.nb = value === 0x01;
  else if (sub === 0x40) S.nr = value === 0x01;
  renderFuncs();
}
