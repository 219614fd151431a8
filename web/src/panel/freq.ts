// The frequency: display with a wheel per digit, step buttons and arrow keys,
// direct entry, and `setFreq`, which every tuning control goes through.

import { all, byId, make, setOn, setText, typingTarget } from '../core/dom';
import { SET, saveSet } from '../core/settings';
import { S } from '../core/state';
import { toast } from '../core/toast';
import { tr } from '../core/tr';
import { bandOf, scheduleBandStack } from './bands';
import { civ } from './civ';
import { bcdEnc } from './codec';
import { MIN_HZ, radioDef } from './radios';

/** Changes within this window go out as one command carrying the latest value. */
export const FREQ_COALESCE_MS = 35;

export const STEPS: ReadonlyArray<{ hz: number; label: string }> = [
  { hz: 1, label: '1 Hz' },
  { hz: 10, label: '10 Hz' },
  { hz: 50, label: '50 Hz' },
  { hz: 100, label: '100 Hz' },
  { hz: 500, label: '500 Hz' },
  { hz: 1000, label: '1 kHz' },
  { hz: 2500, label: '2,5 kHz' },
  { hz: 5000, label: '5 kHz' },
  { hz: 9000, label: '9 kHz' },
  { hz: 10000, label: '10 kHz' },
  { hz: 100000, label: '100 kHz' },
];
export const DEFAULT_STEP = 100;

/** The saved step, or 100 Hz when it is not one of STEPS. */
export const validStep = (v: unknown): number => (STEPS.some((s) => s.hz === v) ? (v as number) : DEFAULT_STEP);

export const clampFreq = (hz: number): number => Math.round(Math.min(radioDef().maxHz, Math.max(MIN_HZ, hz)));

let pendingHz: number | null = null;
let pendingTimer: ReturnType<typeof setTimeout> | undefined;

const sendFreq = (hz: number): Promise<boolean> => civ([0x05, ...bcdEnc(hz, 5)]);

/**
 * Tunes to `hz` (clamped to the model's range): shown at once; sent now when
 * `immediate`, otherwise within FREQ_COALESCE_MS together with any further change.
 */
export function setFreq(hz: number, immediate = false): Promise<boolean> {
  if (!Number.isFinite(hz)) return Promise.resolve(false);
  const f = clampFreq(hz);
  S.freq = f;
  S.localTuneTs = Date.now();
  renderFreq();
  scheduleBandStack();
  if (!S.connected) return Promise.resolve(false);
  if (immediate) {
    clearTimeout(pendingTimer);
    pendingTimer = undefined;
    pendingHz = null;
    return sendFreq(f);
  }
  pendingHz = f;
  if (pendingTimer === undefined) {
    pendingTimer = setTimeout(() => {
      pendingTimer = undefined;
      const v = pendingHz;
      pendingHz = null;
      if (v !== null && S.connected) void sendFreq(v);
    }, FREQ_COALESCE_MS);
  }
  return Promise.resolve(true);
}

/** Moves `n` steps, landing on the step grid. */
export function tuneSteps(n: number): void {
  const step = S.step;
  void setFreq(Math.round(S.freq / step + n) * step);
}

/**
 * A typed frequency in Hz, or null when it is not valid: below 100 it is MHz,
 * below 100000 kHz, else Hz; point or comma as decimal sign.
 */
export function parseFreqEntry(text: string): number | null {
  const t = text.trim().replace(',', '.');
  if (!/^\d+(\.\d*)?$|^\.\d+$/.test(t)) return null;
  const v = Number(t);
  if (!Number.isFinite(v)) return null;
  const hz = Math.round(v < 100 ? v * 1e6 : v < 100000 ? v * 1e3 : v);
  return hz >= MIN_HZ && hz <= radioDef().maxHz ? hz : null;
}

// ---- display ----

/** Weights of the nine digit cells, 100 MHz down to 1 Hz. */
export const DIGIT_WEIGHTS = [1e8, 1e7, 1e6, 1e5, 1e4, 1e3, 100, 10, 1] as const;

/** Builds the digit cells into #freq. */
export function buildFreqDisplay(): void {
  const root = byId('freq');
  if (!root) return;
  root.replaceChildren();
  DIGIT_WEIGHTS.forEach((w, i) => {
    const cell = make('span', i >= 6 ? 'dg hz' : 'dg', '0');
    cell.dataset.w = String(w);
    root.append(cell);
    if (i === 2 || i === 5) root.append(make('span', 'dot', '.'));
  });
  root.append(make('span', 'unit', 'MHz'));
}

/** Draws the frequency, its band tag and the band menu's current band. */
export function renderFreq(): void {
  const digits = String(S.freq).padStart(9, '0').slice(-9);
  const cells = all('#freq .dg');
  const wide = S.freq >= 1e8;
  cells.forEach((cell, i) => {
    const d = digits[i] ?? '0';
    if (cell.textContent !== d) cell.textContent = d;
    if (i === 0) cell.hidden = !wide;
    if (i === 1) cell.classList.toggle('dim', !wide && d === '0');
  });
  const root = byId('freq');
  if (root) root.setAttribute('aria-label', `${(S.freq / 1e6).toFixed(6)} MHz`);

  const band = bandOf(S.freq);
  const tag = byId('band-tag');
  if (tag) {
    tag.textContent = band ? `${band.name}${tr(' · banda radioamatoriale')}` : tr('Fuori banda radioamatoriale');
    tag.classList.toggle('warn', !band);
  }
  for (const b of all('[data-band]')) setOn(b, b.dataset.band === band?.id);
  setText('band-cap', band ? band.name : '—');
}

// ---- controls ----

function fillSteps(sel: HTMLSelectElement): void {
  sel.replaceChildren(
    ...STEPS.map((s) => {
      const o = make('option', '', s.label);
      o.value = String(s.hz);
      return o;
    }),
  );
  sel.value = String(S.step);
}

function dialogOpen(): boolean {
  return all('dialog[open], .modal.open').length > 0;
}

/** Submits the direct-entry field. */
export function submitEntry(): void {
  const input = byId<HTMLInputElement>('fentry');
  if (!input) return;
  const hz = parseFreqEntry(input.value);
  if (hz === null) {
    toast(tr("Frequenza non valida: l'IC-7300 riceve da 0,03 a 74,8 MHz"), 'warn');
    return;
  }
  input.value = '';
  void setFreq(hz, true);
}

export function initFreq(): void {
  S.step = validStep(SET.step);
  buildFreqDisplay();
  renderFreq();

  const sel = byId<HTMLSelectElement>('step');
  if (sel) {
    fillSteps(sel);
    sel.addEventListener('change', () => {
      S.step = validStep(Number(sel.value));
      SET.step = S.step;
      saveSet();
    });
  }
  byId('step-down')?.addEventListener('click', () => tuneSteps(-1));
  byId('step-up')?.addEventListener('click', () => tuneSteps(1));

  // Wheel: a digit moves by its own weight, the rest of the display by one step.
  byId('display')?.addEventListener(
    'wheel',
    (ev) => {
      ev.preventDefault();
      if (!S.connected || ev.deltaY === 0) return;
      const dir = ev.deltaY < 0 ? 1 : -1;
      const digit = (ev.target as Element | null)?.closest<HTMLElement>('#freq .dg');
      if (digit?.dataset.w) void setFreq(S.freq + dir * Number(digit.dataset.w));
      else tuneSteps(dir);
    },
    { passive: false },
  );

  document.addEventListener('keydown', (ev) => {
    if (ev.key !== 'ArrowLeft' && ev.key !== 'ArrowRight') return;
    if (!S.connected || ev.altKey || ev.ctrlKey || ev.metaKey) return;
    if (typingTarget(document.activeElement) || dialogOpen()) return;
    ev.preventDefault();
    tuneSteps(ev.key === 'ArrowRight' ? 1 : -1);
  });

  const entry = byId<HTMLInputElement>('fentry');
  entry?.addEventListener('keydown', (ev) => {
    if (ev.key === 'Enter') {
      ev.preventDefault();
      submitEntry();
    }
  });
  byId('fgo')?.addEventListener('click', submitEntry);
}
