// Entry point: wires the shell of the page.

import { NATIVE } from './core/api';
import { startClock } from './core/clock';
import { openEvents } from './core/events';
import { startHeartbeat } from './core/heartbeat';
import { initLog, log } from './core/log';
import { setStatus } from './core/status';
import { applyTr, tr } from './core/tr';
import { initAudio } from './audio/index';
import { initFtxTabs } from './ftx/tabs';
import { initPanel } from './panel/panel';
import { initTxPanel } from './panel/txpanel';

const THEME_KEY = 'kvn_theme';
type Theme = 'dark' | 'light';

function storedTheme(): Theme {
  try {
    return localStorage.getItem(THEME_KEY) === 'light' ? 'light' : 'dark';
  } catch {
    return 'dark';
  }
}

function setTheme(theme: Theme): void {
  document.documentElement.dataset.theme = theme;
  const btn = document.getElementById('theme');
  if (btn) btn.textContent = theme === 'dark' ? tr('Tema chiaro') : tr('Tema scuro');
  try {
    localStorage.setItem(THEME_KEY, theme);
  } catch {
    // storage unavailable: the choice lasts until the page is closed
  }
}

function drawTexts(): void {
  document.title = tr('Korvane');
  applyTr(document);
  setTheme(document.documentElement.dataset.theme === 'light' ? 'light' : 'dark');
}

function main(): void {
  setTheme(storedTheme());
  drawTexts();
  window.addEventListener('kvn-lang', drawTexts);

  document.getElementById('theme')?.addEventListener('click', () => {
    setTheme(document.documentElement.dataset.theme === 'light' ? 'dark' : 'light');
  });

  initLog(document.getElementById('log'));
  setStatus('', tr('Disconnesso'));
  const utc = document.getElementById('utc');
  if (utc) startClock(utc);

  if (NATIVE) {
    const ver = document.getElementById('ver');
    if (ver) ver.textContent = NATIVE.version;
    openEvents(NATIVE.token);
    startHeartbeat(NATIVE);
  } else {
    log('info', tr('Modalità browser: collegamento diretto via Web Serial'));
  }
  initPanel();
  initTxPanel();
  initAudio();
  initFtxTabs();
}

main();
