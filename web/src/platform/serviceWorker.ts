// The installable panel's offline shell. LAN clients in a secure context register "/sw.js"; the
// desktop window never keeps a worker or a cache of its origin.
import { isDesktopRuntime } from '../core/runtime';

export const SERVICE_WORKER_URL = '/sw.js';

// Unregisters every worker of the origin, then deletes every cache; failures are ignored.
export async function unregisterServiceWorkers(): Promise<void> {
  try {
    const registrations = await navigator.serviceWorker.getRegistrations();
    await Promise.all(registrations.map((registration) => registration.unregister()));
  } catch {
    // Nothing to clean up, or the browser refused: either way the page goes on.
  }
  if (typeof caches === 'undefined') return;
  try {
    const names = await caches.keys();
    await Promise.all(names.map((name) => caches.delete(name)));
  } catch {
    // As above.
  }
}

function applyServiceWorkerRole(): void {
  if (isDesktopRuntime()) {
    void unregisterServiceWorkers();
  } else if (window.isSecureContext) {
    navigator.serviceWorker.register(SERVICE_WORKER_URL).catch(() => undefined);
  }
}

// Run once when the page script loads: acts after the window's "load" event.
export function setupServiceWorker(): void {
  if (typeof navigator === 'undefined' || !('serviceWorker' in navigator)) return;
  if (document.readyState === 'complete') applyServiceWorkerRole();
  else window.addEventListener('load', applyServiceWorkerRole, { once: true });
}
