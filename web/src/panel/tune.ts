// TUNE: a short FM carrier at reduced power for an antenna tuner, then the
// previous filter, mode, DATA and power back, the power verified by reading
// it from the radio. Every step is awaited in order, so the carrier is keyed
// only after power, mode and DATA were handed on, and the mode comes back
// only after receive.

import { byId } from '../core/dom';
import { log } from '../core/log';
import { S } from '../core/state';
import { sleep } from '../core/timeout';
import { toast } from '../core/toast';
import { tr } from '../core/tr';
import { civ } from './civ';
import { lvlEnc } from './codec';
import { clearBusy, fmtW, levelLabel, levelSlider } from './levels';
import { setMode } from './mode';
import { canTx, renderTx } from './ptt';
import { modeName, radioDef } from './radios';
import { hzGroups } from './scope-data';

export const TUNE_SECONDS = 7;
export const TUNE_WATT = 10;
/** Waits for the radio's answers and for it to settle. */
export const READ_WAIT_MS = 300;
export const RX_SETTLE_MS = 250;
export const VERIFY_FIRST_MS = 300;
export const VERIFY_NEXT_MS = 500;
export const VERIFY_SET_MS = 350;
export const VERIFY_TRIES = 4;
export const VERIFY_TOLERANCE = 2;

const POWER = 0x0a;
const FM = 0x05;
const USB = 0x01;

export interface TuneSaved {
  mode: number;
  data: boolean;
  filter: number;
  /** Power slider level, 0..255. */
  level: number;
}

export type TunePhase = 'idle' | 'starting' | 'running' | 'ending';

/** TUNE's state: phase, seconds left, what comes back afterwards. */
export const TUNE: { phase: TunePhase; left: number; saved: TuneSaved | null } = { phase: 'idle', left: 0, saved: null };

const FALLBACK: TuneSaved = { mode: USB, data: false, filter: 1, level: 128 };

let countdown: ReturnType<typeof setInterval> | undefined;
/** Bumped by every end and stop: a sequence that sees it change gives up. */
let gen = 0;

/** The carrier level: TUNE_WATT (or the full scale, if lower) as a fraction of full scale × 255. */
export function tuneLevel(maxW: number = radioDef().maxW): number {
  return Math.round((Math.min(TUNE_WATT, maxW) / maxW) * 255);
}

const modeText = (mode: number, data: boolean): string => modeName(mode) + (data ? '-D' : '');

export function confirmText(): string {
  return `${tr('TUNE: la radio trasmetterà una portante in FM a ')}${TUNE_WATT}${tr(' W per ')}${TUNE_SECONDS}${tr(' secondi su ')}${hzGroups(S.freq)}${tr(' MHz, poi tornerà in ricezione in ')}${modeText(S.mode, S.data)}${tr('. Procedere?')}`;
}

function powerLevel(): number | null {
  const s = levelSlider(POWER);
  return s ? Number(s.value) : null;
}

/** Asks the radio for its power; its answer moves the slider. */
async function readPower(): Promise<void> {
  clearBusy(POWER);
  await civ([0x14, POWER]);
  await sleep(READ_WAIT_MS);
}

export function renderTune(): void {
  const b = byId('tune');
  if (!b) return;
  const on = TUNE.phase === 'running';
  b.textContent = on ? `${tr('TX FM ')}${TUNE_WATT}${tr(' W · ')}${TUNE.left}${tr(' s')}` : tr('TUNE');
  b.title = on
    ? tr('Clicca per interrompere')
    : `${tr('Portante FM a ')}${TUNE_WATT}${tr(' W per ')}${TUNE_SECONDS}${tr(" s per l'accordo, poi ritorno al modo precedente")}`;
  b.classList.toggle('hot', on);
}

/** The "TUNE" button: starts TUNE, or aborts the running one. */
export async function tunePress(confirmFn: (q: string) => boolean = (q) => window.confirm(q)): Promise<void> {
  if (TUNE.phase === 'running') return endTune(true);
  if (TUNE.phase !== 'idle') return;
  if (!canTx() || !confirmFn(confirmText())) return;
  const g = ++gen;
  TUNE.phase = 'starting';
  await readPower();
  if (g !== gen) return;
  TUNE.saved = { mode: S.mode, data: S.data, filter: S.filter, level: powerLevel() ?? FALLBACK.level };
  TUNE.phase = 'running';
  TUNE.left = TUNE_SECONDS;
  S.tuning = true;
  renderTune();
  for (const cmd of [[0x14, POWER, ...lvlEnc(tuneLevel())], [0x06, FM, 0x01], [0x1a, 0x06, 0x00, 0x00], [0x1c, 0x00, 0x01]]) {
    await civ(cmd);
    if (g !== gen) return; // aborted while the commands went out
  }
  S.tx = true;
  renderTx();
  log('info', `${tr('TUNE: portante FM ')}${TUNE_WATT}${tr(' W per ')}${TUNE_SECONDS}${tr(' s su ')}${hzGroups(S.freq)}`);
  countdown = setInterval(() => {
    TUNE.left--;
    renderTune();
    if (TUNE.left <= 0) void endTune(false);
  }, 1000);
}

/** Ends TUNE: receive, then filter, mode, DATA and power as they were. */
export async function endTune(aborted: boolean): Promise<void> {
  const g = ++gen;
  clearInterval(countdown);
  countdown = undefined;
  TUNE.phase = 'ending';
  await civ([0x1c, 0x00, 0x00]);
  S.tx = false;
  S.tuning = false;
  renderTx();
  renderTune();
  await sleep(RX_SETTLE_MS);
  if (g !== gen) return;
  const saved = TUNE.saved ?? FALLBACK;
  S.filter = saved.filter;
  await setMode(saved.mode, saved.data);
  if (g !== gen) return;
  await restorePower(saved.level, g);
  if (g !== gen) return;
  TUNE.phase = 'idle';
  TUNE.saved = null;
  toast(
    aborted
      ? tr('TUNE interrotto: di nuovo in ricezione')
      : `${tr('TUNE terminato: di nuovo in ricezione in ')}${modeText(saved.mode, saved.data)}`,
  );
}

/** The radio may ignore a power command right after transmitting and a mode change: set, read back, retry. */
async function restorePower(level: number, g: number): Promise<void> {
  for (let i = 0; i < VERIFY_TRIES; i++) {
    await sleep(i === 0 ? VERIFY_FIRST_MS : VERIFY_NEXT_MS);
    if (g !== gen) return;
    await civ([0x14, POWER, ...lvlEnc(level)]);
    await sleep(VERIFY_SET_MS);
    await readPower();
    if (g !== gen) return;
    const now = powerLevel();
    if (now !== null && Math.abs(now - level) <= VERIFY_TOLERANCE) {
      const s = levelSlider(POWER);
      if (s) levelLabel(s);
      return;
    }
  }
  const s = levelSlider(POWER);
  if (s) {
    s.value = String(level);
    levelLabel(s);
  }
  const w = (level / 255) * radioDef().maxW;
  log('warn', `${tr('TUNE: la radio non ha confermato il ritorno alla potenza di prima (')}${Math.round(w)}${tr(' W): controllala')}`);
  toast(`${tr('Controlla la potenza: la radio non ha confermato il ritorno a ')}${fmtW(w)}`, 'warn');
}

/** The link went down: stop the countdown and any step still to come. */
export function stopTune(): void {
  gen++;
  clearInterval(countdown);
  countdown = undefined;
  TUNE.phase = 'idle';
  S.tuning = false;
  renderTune();
}

export function initTune(): void {
  byId('tune')?.addEventListener('click', () => void tunePress());
  renderTune();
}
