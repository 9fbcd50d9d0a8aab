// The panel's service worker in a real browser against the real LAN server: it registers only in
// a secure context, keeps what a later offline start needs, never stores a token address or an
// error answer, lets an online page see a new build at once, and is removed in the desktop role.
import { cpSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext } from 'playwright-core';
import { lanInitialScripts } from '../scripts/size-budget.mjs';
import { createTableBackend, installStandInBridge } from './harness/bridge';
import { collectPageErrors, launchBrowser } from './harness/browser';
import { launchLanServer, type RunningServer } from './harness/launcher';
import { cachedPaths, DESKTOP_SHELL, LAN_PANEL, shownServerUrl, waitForControllingWorker, workerState } from './harness/pages';
import { WEB_DIST_DIR } from './harness/paths';
import { waitFor } from './harness/wait';
import { createDesktopTable, TABLE_TOKEN } from '../test-support/desktopTable';

const CACHE_NAME = 'tolvex-pwa-v2';
const CORE_ASSETS = ['/', '/manifest.webmanifest', '/icons/icon-256.png', '/icons/icon-512.png'];
const LAN_NAME = 'tolvex-panel.test';

let browser: Browser;
let server: RunningServer;
let context: BrowserContext;

beforeAll(async () => {
  browser = await launchBrowser({ hostsToLoopback: [LAN_NAME] });
});
afterAll(() => browser?.close());
afterEach(async () => {
  await context?.close();
  await server?.stop();
});

async function openPanel() {
  server = await launchLanServer();
  context = await browser.newContext();
  const page = await context.newPage();
  const errors = collectPageErrors(page);
  await page.goto(server.baseUrl);
  await page.locator(LAN_PANEL).waitFor();
  return { page, errors };
}

describe('service worker', () => {
  it('registers on 127.0.0.1, and the panel then starts from its cache while the server is down', async () => {
    const { page, errors } = await openPanel();
    expect(await page.evaluate(() => window.isSecureContext)).toBe(true);
    await waitForControllingWorker(page);
    expect(await workerState(page)).toMatchObject({ registrations: 1, active: 1, caches: [CACHE_NAME] });
    expect(await cachedPaths(page, CACHE_NAME)).toEqual(expect.arrayContaining(CORE_ASSETS));

    // A visit under the worker keeps the script and the style sheet too.
    await page.reload();
    await page.locator(LAN_PANEL).waitFor();
    const entryScripts = await lanInitialScripts(WEB_DIST_DIR);
    await waitFor(async () => {
      const cached = await cachedPaths(page, CACHE_NAME);
      return entryScripts.every((path) => cached.includes(path)) && cached.some((path) => path.endsWith('.css'));
    }, { message: 'the entry script and style sheet in the cache' });

    await server.stop();
    await page.reload();
    await page.locator(LAN_PANEL).waitFor();
    expect(await shownServerUrl(page)).toBe(server.baseUrl);

    // A script never fetched before is not there offline.
    const lazyChunk = readdirSync(join(WEB_DIST_DIR, 'assets')).find(
      (name) => name.endsWith('.js') && !entryScripts.includes(`/assets/${name}`),
    );
    expect(lazyChunk).toBeDefined();
    const lazyFetch = await page.evaluate((path) => fetch(path).then(() => 'loaded', (error: Error) => error.name), `/assets/${lazyChunk}`);
    expect(lazyFetch).toBe('TypeError');
    expect(errors).toEqual([]);
  });

  it('never stores an address with a token, nor an error answer', async () => {
    const { page } = await openPanel();
    await waitForControllingWorker(page);
    await page.goto(`${server.baseUrl}/?token=AB12CD`);
    await page.locator(LAN_PANEL).waitFor();
    const statuses = await page.evaluate(async () => {
      const statusOf = async (path: string) => (await fetch(path)).status;
      return [
        await statusOf('/manifest.webmanifest?token=AB12CD'),
        await statusOf('/icons/missing.png'),
        await statusOf('/manifest.webmanifest?probe=1'),
      ];
    });
    expect(statuses).toEqual([200, 404, 200]);
    // The probe, asked for last, shows that the earlier answers had their chance to be stored.
    await waitFor(async () => (await cachedPaths(page, CACHE_NAME)).includes('/manifest.webmanifest?probe=1'), {
      message: 'the probe in the cache',
    });
    const cached = await cachedPaths(page, CACHE_NAME);
    expect(cached.filter((path) => path.includes('token'))).toEqual([]);
    expect(cached).not.toContain('/icons/missing.png');
  });

  it('gives an online page the files of a new build at once, the browser cache and the worker notwithstanding', async () => {
    const dist = mkdtempSync(join(tmpdir(), 'tolvex-sw-build-'));
    cpSync(WEB_DIST_DIR, dist, { recursive: true });
    try {
      server = await launchLanServer({ webDir: dist });
      context = await browser.newContext();
      const page = await context.newPage();
      await page.goto(server.baseUrl);
      await page.locator(LAN_PANEL).waitFor();
      await waitForControllingWorker(page);
      await page.reload();
      await page.locator(LAN_PANEL).waitFor();

      // A new build: the entry page and the manifest change under the same names (their copies
      // are now older than they are, so the server sends the files themselves).
      const entry = readFileSync(join(dist, 'index.html'), 'utf8');
      writeFileSync(join(dist, 'index.html'), entry.replace('<title>Tolvex</title>', '<title>Tolvex</title><meta name="build" content="2" />'));
      const manifest = JSON.parse(readFileSync(join(dist, 'manifest.webmanifest'), 'utf8'));
      writeFileSync(join(dist, 'manifest.webmanifest'), JSON.stringify({ ...manifest, description: 'Build 2.' }));
      // Opened again as a user does, not reloaded (a reload revalidates the page whatever it says).
      await page.goto(server.baseUrl);
      await page.locator(LAN_PANEL).waitFor();
      expect(await page.evaluate(() => document.querySelector('meta[name="build"]')?.getAttribute('content'))).toBe('2');
      expect(await page.evaluate(async () => (await (await fetch('/manifest.webmanifest')).json()).description)).toBe('Build 2.');
    } finally {
      await context?.close();
      await server?.stop();
      rmSync(dist, { recursive: true, force: true });
    }
  });

  it('is never registered on an insecure LAN-like origin', async () => {
    server = await launchLanServer();
    context = await browser.newContext();
    const page = await context.newPage();
    const errors = collectPageErrors(page);
    await page.goto(`http://${LAN_NAME}:${server.port}/`);
    await page.locator(LAN_PANEL).waitFor();
    expect(await shownServerUrl(page)).toBe(`http://${LAN_NAME}:${server.port}`);
    expect(await page.evaluate(() => ({ secure: window.isSecureContext, workers: 'serviceWorker' in navigator, caches: 'caches' in window }))).toEqual({
      secure: false,
      workers: false,
      caches: false,
    });
    expect(context.serviceWorkers()).toEqual([]);
    expect(errors).toEqual([]);
  });

  it('is removed, with every cache, when the same origin opens in the desktop role', async () => {
    const { page } = await openPanel();
    await waitForControllingWorker(page);
    expect((await workerState(page)).caches).toEqual([CACHE_NAME]);

    const backend = createTableBackend(createDesktopTable().table);
    await installStandInBridge(context, backend);
    await page.reload();
    await page.locator(DESKTOP_SHELL).waitFor();
    await waitFor(async () => (await workerState(page)).registrations === 0, { message: 'no registration' });

    // The old worker still answers this page's last requests and may store them again; the next
    // load, no longer controlled, removes its caches for good and registers nothing.
    await page.reload();
    await page.locator(DESKTOP_SHELL).getByText(`Active token: ${TABLE_TOKEN}`).waitFor();
    expect(await page.evaluate(() => navigator.serviceWorker.controller)).toBeNull();
    await waitFor(async () => (await workerState(page)).caches.length === 0, { message: 'no cache' });
    expect(await workerState(page)).toMatchObject({ registrations: 0, caches: [] });
  });
});
