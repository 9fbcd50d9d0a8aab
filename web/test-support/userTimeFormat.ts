// Times of day as a user of `locale` in `timeZone` reads them, so a test can write out the text
// it expects whatever machine runs it. Undone with the test's other mocks.
import { vi } from 'vitest';

export function useUserTimeFormat(locale: string, timeZone: string): void {
  const original = Date.prototype.toLocaleTimeString;
  vi.spyOn(Date.prototype, 'toLocaleTimeString').mockImplementation(function (this: Date, locales, options) {
    return original.call(this, locales ?? locale, { timeZone, ...options });
  });
}
