// What the audio thread's global scope offers the processors; the page's
// DOM types do not describe it.

export interface WorkletPort {
  postMessage(message: unknown, transfer?: Transferable[]): void;
  onmessage: ((ev: { data: unknown }) => void) | null;
}

export interface WorkletProcessor {
  readonly port: WorkletPort;
  process(inputs: Float32Array[][], outputs: Float32Array[][], parameters: Record<string, Float32Array>): boolean;
}

export type ProcessorClass = new (options?: unknown) => WorkletProcessor;

export interface WorkletScope {
  sampleRate: number;
  AudioWorkletProcessor: new () => { readonly port: WorkletPort };
  registerProcessor(name: string, ctor: ProcessorClass): void;
}

export const scope = globalThis as unknown as WorkletScope;
