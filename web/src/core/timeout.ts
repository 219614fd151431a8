// Time limits for promises.

/** The promise's own result, or a rejection "timeout <what>" after `ms`, whichever comes first. */
export function withTimeout<T>(promise: Promise<T>, ms: number, what: string): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timeout ${what}`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

export const sleep = (ms: number): Promise<void> => new Promise((res) => setTimeout(res, ms));

/** The message of anything thrown. */
export function errText(e: unknown): string {
  if (e instanceof Error) return e.message;
  return String(e);
}
