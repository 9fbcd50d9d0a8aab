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

// The share of pixels that differ between two pictures of one size by more than the rounding of a
// layer drawn again (a step of 4 in a channel). The page decodes and compares them, so only the
// share crosses over, not the pixels.
function differingShare(page: Page, first: Buffer, second: Buffer): Promise<number> {
  return page.evaluate(
    async (sources) => {
      const pixels = await Promise.all(
        sources.map(async (src) => {
          const image = new Image();
          image.src = src;
          await image.decode();
          const canvas = document.createElement('canvas');
          canvas.width = image.naturalWidth;
          canvas.height = image.naturalHeight;
          const context = canvas.getContext('2d', { willReadFrequently: true });
          if (!context) throw new Error('no 2d context');
          context.drawImage(image, 0, 0);
          return context.getImageData(0, 0, canvas.width, canvas.height).data;
        }),
      );
      const [a, b] = pixels;
      let differing = 0;
      for (let i = 0; i < a.length; i += 4) {
        if (Math.max(Math.abs(a[i] - b[i]), Math.abs(a[i + 1] - b[i + 1]), Math.abs(a[i + 2] - b[i + 2])) > 4) differing += 1;
      }
      return differing / (a.length / 4);
    },
    [first, second].map((png) => `data:image/png;base64,${png.toString('base64')}`),
  );
}

// Whether anything behind `surface` (a menu, a dialog box) shows through it: its inside, away from
// its border and rounded corners, is pictured as drawn, then again with everything outside it
// painted a loud colour. Through an opaque surface nothing changes; through one that lets 5 % of
// what is behind it through, every pixel does.
export async function showsThrough(surface: Locator): Promise<boolean> {
  const page = surface.page();
  // Every animation ended (a menu and a dialog fade in).
  await page.evaluate(() => Promise.all(document.getAnimations().map((animation) => animation.finished)));
  const inside = await surface.evaluate((element) => {
    const rect = element.getBoundingClientRect();
    const style = getComputedStyle(element);
    const inset = Math.ceil(Math.max(Number.parseFloat(style.borderTopLeftRadius) || 0, Number.parseFloat(style.borderTopWidth) || 0)) + 2;
    element.setAttribute('data-opacity-probe', '');
    return { x: rect.x + inset, y: rect.y + inset, width: rect.width - 2 * inset, height: rect.height - 2 * inset };
  });
  const shot = () => page.screenshot({ clip: inside, animations: 'disabled', caret: 'hide' });
  const drawn = await shot();
  const loud = await page.addStyleTag({
    content: ':not([data-opacity-probe]):not([data-opacity-probe] *) { background: #ff00ff !important; }',
  });
  const painted = await shot();
  await loud.evaluate((style) => (style as HTMLStyleElement).remove());
  await surface.evaluate((element) => element.removeAttribute('data-opacity-probe'));
  return (await differingShare(page, drawn, painted)) > 0.01;
}
