// One load of the editor: its loading flag on for the call, the reply applied and the error line
// cleared on success, or the error line set by the page-wide rule (an error object's message, else
// the load's fixed text) on failure.
import { failureText } from '../../core/commands';

export interface LoadOptions<T> {
  apply(value: T): void;
  setError(text: string): void;
  fixedText: string;
  setLoading?(on: boolean): void;
}

export async function runLoad<T>(call: () => Promise<T>, options: LoadOptions<T>): Promise<void> {
  options.setLoading?.(true);
  try {
    const value = await call();
    options.apply(value);
    options.setError('');
  } catch (error) {
    options.setError(failureText(error, options.fixedText));
  } finally {
    options.setLoading?.(false);
  }
}
