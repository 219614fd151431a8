// Meters, transmit controls (PTT, TUNE, tuner) and the radio's RF scope.

export function initTxPanel(): void {}
