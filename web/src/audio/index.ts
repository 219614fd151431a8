// Receive audio: capture or network audio, analyser, monitor, recording,
// waterfall and the decoder host.

export function initAudio(): void {}
