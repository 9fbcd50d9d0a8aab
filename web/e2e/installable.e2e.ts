// The installable panel files and the entry page as the LAN server serves them from the web build,
// and what a phone downloads before its token screen.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { lanInitialScripts } from '../scripts/size-budget.mjs';
import { collectPageErrors, launchBrowser } from './harness/browser';
import { launchLanServer, type RunningServer } from './harness/launcher';
import { LAN_PANEL, shownServerUrl } from './harness/pages';
import { WEB_DIST_DIR } from './harness/paths';

let server: RunningServer;
let browser: Browser;

beforeAll(async () => {
  [server, browser] = await Promise.all([launchLanServer(), launchBrowser()]);
});

afterAll(async () => {
  await Promise.all([browser?.close(), server?.stop()]);
});

describe('installable panel files', () => {
  it('serves the manifest with its keys in order', async () => {
    const context = await browser.newContext();
    const response = await context.request.get(`${server.baseUrl}/manifest.webmanifest`);
    expect(response.status()).toBe(200);
    expect(response.headers()['content-type']).toMatch(/^application\/manifest\+json/);
    const manifest = JSON.parse(await response.text());
    expect(Object.keys(manifest)).toEqual([
      'name',
      'short_name',
      'description',
      'start_url',
      'scope',
      'display',
      'background_color',
      'theme_color',
      'icons',
    ]);
    expect(manifest).toEqual({
      name: 'Tolvex Remote Grid',
      short_name: 'Tolvex',
      description: 'Tolvex remote control full-screen grid client.',
      start_url: '/',
      scope: '/',
      display: 'standalone',
      background_color: '#09131d',
      theme_color: '#09131d',
      icons: [
        { src: '/icons/icon-256.png', sizes: '256x256', type: 'image/png' },
        { src: '/icons/icon-512.png', sizes: '512x512', type: 'image/png' },
      ],
    });
    await context.close();
  });

  it.each([
    { path: '/icons/icon-256.png', type: 'image/png', sizes: [256] },
    { path: '/icons/icon-512.png', type: 'image/png', sizes: [512] },
    // What a browser tab shows; the browser picks one of the sizes inside.
    { path: '/favicon.ico', type: 'image/x-icon', sizes: [16, 24, 32, 48, 64, 256] },
  ])('serves $path: opaque brand blue with a white T, as the browser decodes it', async ({ path, type, sizes }) => {
    const page = await browser.newPage();
    await page.goto(server.baseUrl);
    const response = await page.request.get(`${server.baseUrl}${path}`);
    expect(response.status()).toBe(200);
    expect(response.headers()['content-type']).toBe(type);
    if (type === 'image/png') {
      const png = await response.body();
      expect(png.subarray(12, 16).toString('ascii')).toBe('IHDR');
      expect([png.readUInt32BE(16), png.readUInt32BE(20), png[24], png[25]]).toEqual([sizes[0], sizes[0], 8, 6]);
    }

    const picture = await page.evaluate(async (src) => {
      const image = new Image();
      image.src = src;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      const context = canvas.getContext('2d', { willReadFrequently: true });
      if (!context) throw new Error('no 2d context');
      context.drawImage(image, 0, 0);
      const { data } = context.getImageData(0, 0, canvas.width, canvas.height);
      let translucent = 0;
      for (let index = 3; index < data.length; index += 4) if (data[index] !== 255) translucent += 1;
      const at = (fx: number, fy: number) => {
        const offset = (Math.floor(fy * canvas.height) * canvas.width + Math.floor(fx * canvas.width)) * 4;
        return `#${[data[offset], data[offset + 1], data[offset + 2]].map((c) => c.toString(16).padStart(2, '0')).join('')}`;
      };
      return {
        width: image.naturalWidth,
        height: image.naturalHeight,
        translucent,
        corners: [at(0, 0), at(0.999, 0), at(0, 0.999), at(0.999, 0.999)],
        crossbar: at(0.3, 0.3),
        stem: at(0.5, 0.7),
        besideStem: at(0.35, 0.7),
      };
    }, path);
    expect(sizes).toContain(picture.width);
    expect(picture).toEqual({
      width: picture.width,
      height: picture.width,
      translucent: 0,
      corners: ['#1867d8', '#1867d8', '#1867d8', '#1867d8'],
      crossbar: '#ffffff',
      stem: '#ffffff',
      besideStem: '#1867d8',
    });
    await page.close();
  });

  it('serves the entry page with its head in order and an empty root', async () => {
    const page = await browser.newPage();
    await page.goto(server.baseUrl);
    const html = await (await page.request.get(`${server.baseUrl}/`)).text();
    const structure = await page.evaluate((text) => {
      const parsed = new DOMParser().parseFromString(text, 'text/html');
      const describe = (element: Element) => {
        const attributes = Object.fromEntries([...element.attributes].map((attribute) => [attribute.name, attribute.value]));
        if (element.tagName === 'TITLE') attributes.text = element.textContent ?? '';
        return { tag: element.tagName.toLowerCase(), ...attributes };
      };
      return {
        lang: parsed.documentElement.lang,
        head: [...parsed.head.children].map(describe),
        body: [...parsed.body.children].map((element) => ({ ...describe(element), children: element.childNodes.length })),
      };
    }, html);
    expect(structure.lang).toBe('en');
    expect(structure.head).toEqual([
      { tag: 'meta', charset: 'UTF-8' },
      { tag: 'meta', name: 'viewport', content: 'width=device-width, initial-scale=1.0' },
      { tag: 'meta', name: 'theme-color', content: '#09131d' },
      { tag: 'meta', name: 'apple-mobile-web-app-capable', content: 'yes' },
      { tag: 'meta', name: 'apple-mobile-web-app-status-bar-style', content: 'black-translucent' },
      { tag: 'link', rel: 'manifest', href: '/manifest.webmanifest' },
      { tag: 'link', rel: 'apple-touch-icon', href: '/icons/icon-256.png' },
      { tag: 'title', text: 'Tolvex' },
      { tag: 'script', type: 'module', crossorigin: '', src: expect.stringMatching(/^\/assets\/[\w-]+\.js$/) },
      { tag: 'link', rel: 'stylesheet', crossorigin: '', href: expect.stringMatching(/^\/assets\/[\w-]+\.css$/) },
    ]);
    expect(structure.body).toEqual([{ tag: 'div', id: 'root', children: 0 }]);
    await page.close();
  });
});

describe('the LAN role', () => {
  it('shows the panel on its own origin and loads only the scripts the size budget counts', async () => {
    const page = await browser.newPage();
    const errors = collectPageErrors(page);
    const scripts: string[] = [];
    page.on('request', (request) => {
      if (request.resourceType() === 'script') scripts.push(new URL(request.url()).pathname);
    });
    await page.goto(server.baseUrl);
    const panel = page.locator(LAN_PANEL);
    await panel.waitFor();
    expect(await shownServerUrl(page)).toBe(server.baseUrl);
    await page.waitForLoadState('networkidle');
    // The worker's own script is fetched by the browser for the worker, not run by the page.
    expect(scripts.filter((path) => path !== '/sw.js')).toEqual(await lanInitialScripts(WEB_DIST_DIR));
    expect(errors).toEqual([]);
    await page.close();
  });
});
