// The LAN panel's service worker: network first, with the last good copy of each same-origin GET
// kept for when the program's server cannot be reached.
const CACHE_NAME = 'tolvex-pwa-v2';
const CORE_ASSETS = ['/', '/manifest.webmanifest', '/icons/icon-256.png', '/icons/icon-512.png'];

self.addEventListener('install', (event) => {
  event.waitUntil(
    caches
      .open(CACHE_NAME)
      .then((cache) => cache.addAll(CORE_ASSETS))
      .then(() => self.skipWaiting()),
  );
});

// Raising the version in CACHE_NAME discards every older cache.
self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((names) => Promise.all(names.filter((name) => name !== CACHE_NAME).map((name) => caches.delete(name))))
      .then(() => self.clients.claim()),
  );
});

async function fromCache(request) {
  const cache = await caches.open(CACHE_NAME);
  const cached = await cache.match(request);
  if (cached) return cached;
  if (request.mode === 'navigate') {
    const page = await cache.match('/');
    if (page) return page;
  }
  return Response.error();
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  if (url.origin !== self.location.origin) return;
  // A connect link carries the LAN token: such an answer is never stored.
  const storable = !url.searchParams.has('token');

  event.respondWith(
    fetch(request).then(
      (response) => {
        if (storable && response.ok) {
          const copy = response.clone();
          // Not awaited: the page gets its answer at once. A refused store (a partial answer, for
          // example) is ignored.
          event.waitUntil(
            caches
              .open(CACHE_NAME)
              .then((cache) => cache.put(request, copy))
              .catch(() => undefined),
          );
        }
        return response;
      },
      () => fromCache(request),
    ),
  );
});
