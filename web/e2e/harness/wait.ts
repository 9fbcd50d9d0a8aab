// Waiting with a deadline instead of fixed sleeps.

export interface WaitOptions {
  timeoutMs?: number;
  intervalMs?: number;
  message?: string;
  // Checked before every probe: true gives up at once (the awaited program has ended, say).
  abortIf?: () => boolean;
}

// Resolves with the first truthy value of `probe`; fails when the deadline passes.
export async function waitFor<T>(probe: () => T | Promise<T>, options: WaitOptions = {}): Promise<NonNullable<T>> {
  const { timeoutMs = 15000, intervalMs = 50, message = 'condition', abortIf } = options;
  const deadline = Date.now() + timeoutMs;
  let lastError: unknown;
  for (;;) {
    if (abortIf?.()) throw new Error(`gave up waiting for ${message}`);
    try {
      const value = await probe();
      if (value) return value as NonNullable<T>;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() > deadline) {
      const detail = lastError instanceof Error ? `: ${lastError.message}` : '';
      throw new Error(`timed out after ${timeoutMs} ms waiting for ${message}${detail}`);
    }
    await new Promise((resolve) => setTimeout(resolve, intervalMs));
  }
}
