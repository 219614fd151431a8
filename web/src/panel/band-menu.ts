// The "Banda" drop-down: one button per band offered for the model.

import { all, byId, make } from '../core/dom';
import { S } from '../core/state';
import { tr } from '../core/tr';
import { BANDS, type Band, bandAvailable, bandTarget } from './bands';
import { renderFreq } from './freq';
import { tuneTo } from './mode';
import { radioDef } from './radios';

const mhz3 = (v: number): string => v.toFixed(3).replace('.', ',');

/** "1,810 – 2,000" */
export const bandRange = (b: Band): string => `${mhz3(b.lo)} – ${mhz3(b.hi)}`;

/** Goes to the band: its last use if still inside it, else its default frequency and mode. */
export async function chooseBand(band: Band): Promise<void> {
  const t = bandTarget(band);
  await tuneTo(t.f, t.m, t.d);
}

function menu(): HTMLElement | null {
  return byId('band-menu');
}

export function closeBandMenu(): void {
  const m = menu();
  if (!m || m.hidden) return;
  m.hidden = true;
  byId('band-btn')?.setAttribute('aria-expanded', 'false');
}

function openBandMenu(): void {
  const m = menu();
  if (!m) return;
  m.hidden = false;
  byId('band-btn')?.setAttribute('aria-expanded', 'true');
  m.querySelector<HTMLButtonElement>('button.on:not([hidden]), button:not([hidden])')?.focus();
}

/** Shows the bands the model offers (Hamlib: not above its maximum frequency). */
export function renderBandMenu(): void {
  const maxHz = radioDef().maxHz;
  for (const b of all('[data-band]')) {
    const band = BANDS.find((x) => x.id === b.dataset.band);
    b.hidden = !band || !bandAvailable(band, maxHz);
  }
  renderFreq();
}

export function initBandMenu(): void {
  const m = menu();
  const btn = byId('band-btn');
  if (!m || !btn) return;
  m.replaceChildren(
    ...BANDS.map((band) => {
      const b = make('button', 'btn tgl band');
      b.type = 'button';
      b.dataset.band = band.id;
      b.dataset.civ = '';
      b.append(make('span', 'bn', band.name), make('span', 'br', bandRange(band)));
      b.addEventListener('click', () => {
        closeBandMenu();
        if (S.connected) void chooseBand(band);
      });
      return b;
    }),
  );
  btn.setAttribute('aria-haspopup', 'true');
  btn.setAttribute('aria-expanded', 'false');
  btn.addEventListener('click', (ev) => {
    ev.stopPropagation();
    if (m.hidden) openBandMenu();
    else closeBandMenu();
  });
  document.addEventListener('click', (ev) => {
    if (!m.hidden && !m.contains(ev.target as Node) && ev.target !== btn) closeBandMenu();
  });
  document.addEventListener('keydown', (ev) => {
    if (ev.key === 'Escape' && !m.hidden) {
      closeBandMenu();
      btn.focus();
    }
  });
  btn.title = tr('Banda');
  renderBandMenu();
}
