// The part of the Web Serial interface the page uses. Typed here because the
// DOM library of TypeScript does not include it; a fake port in the tests
// implements the same shapes.

export interface SerialWriterLike {
  write(chunk: Uint8Array): Promise<void>;
  abort(reason?: unknown): Promise<void>;
  releaseLock(): void;
}

export interface SerialReaderLike {
  read(): Promise<{ value?: Uint8Array; done: boolean }>;
  cancel(reason?: unknown): Promise<void>;
  releaseLock(): void;
}

export interface SerialPortLike extends EventTarget {
  open(options: { baudRate: number }): Promise<void>;
  close(): Promise<void>;
  readonly readable: { getReader(): SerialReaderLike } | null;
  readonly writable: { getWriter(): SerialWriterLike } | null;
}

export interface SerialLike extends EventTarget {
  requestPort(options?: unknown): Promise<SerialPortLike>;
}

/** navigator.serial, or null where the browser has none. */
export function webSerial(): SerialLike | null {
  if (typeof navigator === 'undefined') return null;
  const s = (navigator as Navigator & { serial?: SerialLike }).serial;
  return s ?? null;
}
