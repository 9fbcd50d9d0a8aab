// Small helpers for what the page tests read in the browser.
import type { Locator, Page } from 'playwright-core';
import { waitFor } from './wait';

export const LAN_PANEL = 'main[aria-label="Tolvex panel"]';
export const DESKTOP_SHELL = 'main[aria-label="Tolvex Desktop"]';

// Waits until every typeface the page declares has loaded. The token face swaps in when it
// arrives (`font-display: swap`) and is a little taller than its stand-in, so on a slow machine a
// place measured before then is not the place once it is drawn.
export async function typefacesLoaded(page: Page) {
  await page.evaluate(async () => {
    await Promise.all([...document.fonts].map((face) => face.load()));
    await document.fonts.ready;
  });
}

// The server URL the token screen names (the base URL the panel talks to).
export function shownServerUrl(page: Page) {
  return page.locator('.token-gate__server strong').textContent();
}

// The origin's service-worker registrations and cache names, as the page sees them.
export function workerState(page: Page) {
  return page.evaluate(async () => {
    if (!('serviceWorker' in navigator)) return { supported: false, registrations: 0, active: 0, caches: [] as string[] };
    const registrations = await navigator.serviceWorker.getRegistrations();
    return {
      supported: true,
      registrations: registrations.length,
      active: registrations.filter((registration) => registration.active?.state === 'activated').length,
      caches: await caches.keys(),
    };
  });
}

// The URLs (path and query) of every entry of a named cache.
export function cachedPaths(page: Page, cacheName: string) {
  return page.evaluate(async (name) => {
    const cache = await caches.open(name);
    return (await cache.keys()).map((request) => {
      const url = new URL(request.url);
      return `${url.pathname}${url.search}`;
    });
  }, cacheName);
}

// Waits until the page is controlled by an activated worker.
export async function waitForControllingWorker(page: Page) {
  await waitFor(() => page.evaluate(() => navigator.serviceWorker.controller !== null), {
    message: 'a controlling service worker',
  });
}

// Drops files on a drop target as a file manager would: drag over it, then drop.
export async function dropFiles(target: Locator, files: Array<{ name: string; type: string; bytes: Buffer }>) {
  const transfer = await target.page().evaluateHandle(
    (given) => {
      const data = new DataTransfer();
      for (const file of given) {
        const bytes = Uint8Array.from(atob(file.base64), (char) => char.charCodeAt(0));
        data.items.add(new File([bytes], file.name, { type: file.type }));
      }
      return data;
    },
    files.map((file) => ({ name: file.name, type: file.type, base64: file.bytes.toString('base64') })),
  );
  await target.dispatchEvent('dragenter', { dataTransfer: transfer });
  await target.dispatchEvent('dragover', { dataTransfer: transfer });
  await target.dispatchEvent('drop', { dataTransfer: transfer });
}
