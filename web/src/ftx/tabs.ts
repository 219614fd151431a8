// The FT8 · FT4 and WSPR tabs: controls, tables and map.

export type FtxTab = 'ft8' | 'wspr';

export function initFtxTabs(): void {}

/** The tab was opened: start its slot timer and show its map. */
export function openFtxTab(_tab: FtxTab): void {}

/** The tab was left: stop its slot timer. */
export function closeFtxTab(_tab: FtxTab): void {}

/** "Pulisci": empty the table and the tab's map layer. */
export function clearFtxTab(_tab: FtxTab): void {}
