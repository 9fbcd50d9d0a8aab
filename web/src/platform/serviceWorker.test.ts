import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../../test-support/fakeBridge';
import { setupServiceWorker, unregisterServiceWorkers } from './serviceWorker';

// A browser's service-worker container and cache storage, with every call recorded. `register` is
// a plain function: a spy would hold on to its promise and so handle a rejection the page left
// unhandled.
function fakeWorkerPlatform({ failing = false } = {}) {
  const registered: string[] = [];
  const unregistered: string[] = [];
  const deletedCaches: string[] = [];
  const registration = (scope: string) => ({
    scope,
    unregister: vi.fn(async () => {
      unregistered.push(scope);
      return true;
    }),
  });
  const container = {
    register: async (url: string) => {
      registered.push(url);
      if (failing) throw new Error('refused');
      return registration('/');
    },
    getRegistrations: vi.fn(async () => {
      if (failing) throw new Error('refused');
      return [registration('/'), registration('/other/')];
    }),
  };
  const cacheStorage = {
    keys: vi.fn(async () => ['tolvex-pwa-v2', 'tolvex-pwa-v1']),
    delete: vi.fn(async (name: string) => {
      deletedCaches.push(name);
      return true;
    }),
  };
  Object.defineProperty(navigator, 'serviceWorker', { configurable: true, value: container });
  vi.stubGlobal('caches', cacheStorage);
  return { container, registered, unregistered, deletedCaches };
}

function setSecureContext(secure: boolean) {
  Object.defineProperty(window, 'isSecureContext', { configurable: true, value: secure });
}

function pageLoaded() {
  window.dispatchEvent(new Event('load'));
}

// jsdom has finished loading its document; the page script normally runs before that.
beforeEach(() => {
  vi.spyOn(document, 'readyState', 'get').mockReturnValue('interactive');
});

afterEach(() => {
  delete (navigator as { serviceWorker?: unknown }).serviceWorker;
  delete window.__tolvexBridge;
});

describe('service-worker role', () => {
  it('registers /sw.js on a LAN client in a secure context, after the load event', () => {
    const platform = fakeWorkerPlatform();
    setSecureContext(true);
    setupServiceWorker();
    expect(platform.registered).toEqual([]);
    pageLoaded();
    expect(platform.registered).toEqual(['/sw.js']);
  });

  it('does nothing on an insecure origin', () => {
    const platform = fakeWorkerPlatform();
    setSecureContext(false);
    setupServiceWorker();
    pageLoaded();
    expect(platform.registered).toEqual([]);
    expect(platform.container.getRegistrations).not.toHaveBeenCalled();
  });

  it('removes every registration and cache in the desktop window, and registers none', async () => {
    const platform = fakeWorkerPlatform();
    setSecureContext(true);
    installFakeBridge();
    setupServiceWorker();
    pageLoaded();
    await vi.waitFor(() => expect(platform.deletedCaches).toEqual(['tolvex-pwa-v2', 'tolvex-pwa-v1']));
    expect(platform.unregistered).toEqual(['/', '/other/']);
    expect(platform.registered).toEqual([]);
  });

  it('ignores failures of registration and removal', async () => {
    // A refused registration must end in the page's own handler, not as an unhandled rejection.
    const unhandled: unknown[] = [];
    const onUnhandled = (reason: unknown) => unhandled.push(reason);
    process.on('unhandledRejection', onUnhandled);
    try {
      const platform = fakeWorkerPlatform({ failing: true });
      setSecureContext(true);
      setupServiceWorker();
      expect(() => pageLoaded()).not.toThrow();
      expect(platform.registered).toEqual(['/sw.js']);
      // Node reports unhandled rejections once the microtasks have run, before the next timer.
      await new Promise((resolve) => setTimeout(resolve, 0));
      expect(unhandled).toEqual([]);
      await expect(unregisterServiceWorkers()).resolves.toBeUndefined();
      expect(platform.deletedCaches).toEqual(['tolvex-pwa-v2', 'tolvex-pwa-v1']);
    } finally {
      process.off('unhandledRejection', onUnhandled);
    }
  });

  it('runs at once when the page has loaded already', () => {
    const platform = fakeWorkerPlatform();
    setSecureContext(true);
    vi.spyOn(document, 'readyState', 'get').mockReturnValue('complete');
    setupServiceWorker();
    expect(platform.registered).toEqual(['/sw.js']);
  });

  it('does nothing in a browser without service workers', () => {
    const added = vi.spyOn(window, 'addEventListener');
    setupServiceWorker();
    expect(added).not.toHaveBeenCalled();
  });
});
