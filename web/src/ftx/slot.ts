// The slot recorder: keeps the decoder audio of the FT8/FT4/WSPR tabs and
// hands each period to the decoding worker.

/** Each 600-sample block of 12 kHz decoder audio while the FT8 or WSPR tab is active. */
export function slotFeed(_block: Float32Array): void {}

/** Recomputes the next decoding time (tab opened, protocol changed). */
export function slotReset(): void {}
