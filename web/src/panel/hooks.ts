// Where the radio engine hands over to features that live elsewhere on the
// page (meters, transmit display, RF scope, receive audio, settings). Each
// feature sets its own entries when it starts; until then they do nothing.

export interface PanelHooks {
  /** A 15h meter reading, 0..255. */
  onMeter(sub: number, value: number): void;
  /** The payload of a 27h frame after the command byte. */
  onScope(payload: number[]): void;
  /** Redraw of the transmit state (S.tx). */
  renderTx(): void;
  /** Receive audio: running?, start, stop. */
  rxAudioRunning(): boolean;
  startRxAudio(): void;
  stopRxAudio(): void;
  /** Stops a running TUNE cycle and the transmit time-out. */
  stopTxTimers(): void;
  /** Opens the settings dialog. */
  openSettings(): void;
  /** Redraw after a change of the model's data (Hamlib name, maximum frequency). */
  renderModel(): void;
}

const none = (): void => undefined;

export const hooks: PanelHooks = {
  onMeter: none,
  onScope: none,
  renderTx: none,
  rxAudioRunning: () => false,
  startRxAudio: none,
  stopRxAudio: none,
  stopTxTimers: none,
  openSettings: none,
  renderModel: none,
};
