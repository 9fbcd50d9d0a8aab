// The LAN panel in headless Chromium against the real LAN server with a seeded layout: the token
// gate, the grid, the exact frames that mouse and touch gestures send, the action-log lines they
// leave, a layout change from the desktop side, the server going away, a new token that ends the
// panel of the old one and a connection displaced among the ones waiting for authentication; the
// grid's tracks sharing the whole screen and the held look beside a second key (labels:
// key-labels.e2e.ts).
import { copyFileSync, mkdirSync } from 'node:fs';
import { connect, type Socket } from 'node:net';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, BrowserContextOptions, Page } from 'playwright-core';
import { collectPageErrors, launchBrowser } from './harness/browser';
import { changeLayoutStore, layoutFiles, layoutStore, readActionLog, type SeedButton } from './harness/layouts';
import { launchHostBackend } from './harness/bridge';
import { launchLanServer, type RunningServer } from './harness/launcher';
import { LAN_PANEL, typefacesLoaded } from './harness/pages';
import { WEB_DIR, WEB_DIST_DIR } from './harness/paths';
import { DOUBLE_TAP_WINDOW_MS, HOLD_DELAY_MS } from '../src/core/constants';
import { waitFor } from './harness/wait';

const PHONE: BrowserContextOptions = { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, deviceScaleFactor: 2 };
const DESKTOP: BrowserContextOptions = { viewport: { width: 1280, height: 800 } };
const SCREENSHOT_DIR = process.env.TOLVEX_E2E_SCREENSHOTS;

const setLamp = (value: string) => ({ type: 'set_variable', name: 'LAMP', value });
const LAMP: SeedButton = {
  label: 'Lamp',
  interactions: { onTap: setLamp('tap'), onDoubleTap: setLamp('double'), onHold: setLamp('hold') },
};
const KEYS: SeedButton[] = [
  LAMP,
  { label: 'Scene\nOne', style: { titleVerticalAlign: 'top', titleHorizontalAlign: 'left' } },
  { label: 'Red', style: { backgroundColor: '#7a2233' } },
  { label: 'Glow', style: { backgroundMediaUrl: 'media/glow.png', titleVerticalAlign: 'bottom' } },
  { label: 'Mute' },
  { label: 'Big', style: { titleFontSize: 30 } },
  { label: 'Open Tolvex' },
  { label: 'Launch Terminal' },
  { label: 'Green', style: { backgroundColor: '#1f6b4a' } },
  ...Array.from({ length: 7 }, (_, i) => ({ label: `Key ${i + 10}` })),
];
const SEEDED = layoutStore(4, 4, KEYS);

let browser: Browser;
let server: RunningServer;
let context: BrowserContext;

beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(() => browser?.close());
afterEach(async () => {
  await context?.close();
  await server?.stop();
});

async function startServer() {
  server = await launchLanServer({ configFiles: layoutFiles(SEEDED) });
  const media = join(server.dataDir, 'media-assets');
  mkdirSync(media, { recursive: true });
  copyFileSync(join(WEB_DIR, 'public/icons/icon-256.png'), join(media, 'glow.png'));
  return server;
}

// Every text frame the page sends and receives on its WebSockets, and how many sockets it opened.
function watchFrames(page: Page) {
  const frames = { sockets: 0, sent: [] as string[], received: [] as string[] };
  page.on('websocket', (socket) => {
    frames.sockets += 1;
    socket.on('framesent', (frame) => frames.sent.push(String(frame.payload)));
    socket.on('framereceived', (frame) => frames.received.push(String(frame.payload)));
  });
  return frames;
}

async function openPage(options: BrowserContextOptions, path = '/', { ownClock = false } = {}) {
  context = await browser.newContext(options);
  const page = await context.newPage();
  // The page's timers and clocks are the test's to move (`runFor`) once `pauseClock` stopped them.
  if (ownClock) await page.clock.install();
  const errors = collectPageErrors(page);
  const frames = watchFrames(page);
  await page.goto(`${server.baseUrl}${path}`);
  await page.locator(LAN_PANEL).waitFor();
  return { page, errors, frames };
}

// Stops the page's clock: from here on a gesture takes the time the test gives it, however slow
// the machine is, so a tap is never taken for a hold nor two taps for a double tap by chance.
// Every message a page of `context` sends waits until the page gets a "tolvex-test-send" event
// (one message per event), unless its session storage has "tolvex-test-send-at-once" set.
async function holdSends(context: BrowserContext) {
  await context.addInitScript(() => {
    if (window.sessionStorage.getItem('tolvex-test-send-at-once') === '1') return;
    const send = WebSocket.prototype.send;
    WebSocket.prototype.send = function held(this: WebSocket, data) {
      window.addEventListener('tolvex-test-send', () => send.call(this, data), { once: true });
    };
  });
}

async function pauseClock(page: Page) {
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
}

const statusLine = (page: Page) => page.getByRole('status');
const alertLine = (page: Page) => page.getByRole('alert');
const tokenField = (page: Page) => page.getByLabel('Connection token');
const grid = (page: Page) => page.getByRole('region', { name: 'Button grid' });
const key = (page: Page, label: string) => page.locator('.key-tile', { hasText: label });
const auth = (token: string) => `{"type":"auth","token":"${token}"}`;
const press = (index: number, trigger: string) => `{"type":"grid/press","payload":{"index":${index},"trigger":"${trigger}"}}`;

async function typeToken(page: Page, token: string) {
  await tokenField(page).fill(token);
  await page.getByRole('button', { name: 'Connect' }).click();
}

async function centreOf(page: Page, label: string) {
  const box = await key(page, label).boundingBox();
  if (!box) throw new Error(`no key ${label}`);
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

// Waits until the page has sent these frames after "auth", then checks there is nothing else.
async function expectPresses(frames: { sent: string[] }, expected: string[]) {
  await waitFor(() => frames.sent.length >= expected.length + 1, { message: `${expected.length} presses` });
  expect(frames.sent.slice(1)).toEqual(expected);
}

const resultsReceived = (frames: { received: string[] }) =>
  frames.received.filter((text) => text.includes('"type":"grid/action_result"')).length;

const logLine = (trigger: string, actionType = 'none', resultMessage = 'No action is assigned.') => ({
  buttonIndex: 0,
  buttonLabel: 'Lamp',
  trigger,
  actionType,
  ok: true,
  resultMessage,
});

describe('LAN panel: the token gate', () => {
  it('connects with a token from the address, which leaves the address bar with the rest kept', async () => {
    await startServer();
    const token = server.readToken();
    const typed = `${token.slice(0, 3).toLowerCase()}-${token.slice(3)}`;
    const { page, errors, frames } = await openPage(DESKTOP, `/?view=wall&token=${typed}#top`);
    await grid(page).waitFor();
    expect(new URL(page.url()).search).toBe('?view=wall');
    expect(new URL(page.url()).hash).toBe('#top');
    expect(await page.evaluate(() => window.localStorage.getItem('tolvex_lan_token'))).toBe(token);
    expect(frames.sent).toEqual([auth(token)]);
    expect(await page.locator('.key-tile').allTextContents()).toEqual(KEYS.map((button) => button.label));
    expect(errors).toEqual([]);
    // The entry was replaced, not added: one step back leaves the panel.
    await page.goBack();
    expect(page.url()).toBe('about:blank');
  });

  it('refuses a wrong token and forgets it', async () => {
    await startServer();
    const { page, frames } = await openPage(DESKTOP);
    await expect(page.getByRole('heading', { name: 'Connect To Tolvex' }).isVisible()).resolves.toBe(true);
    await expect(page.getByText('Server URL:').textContent()).resolves.toBe(`Server URL: ${server.baseUrl}`);
    const wrong = server.readToken() === 'AAAAAA' ? 'BBBBBB' : 'AAAAAA';
    await typeToken(page, wrong);
    await waitFor(async () => (await statusLine(page).textContent()) === 'Status: Authentication failed. Enter token to connect.');
    expect(await alertLine(page).textContent()).toBe('Invalid token');
    expect(await tokenField(page).inputValue()).toBe('');
    expect(await page.evaluate(() => window.localStorage.getItem('tolvex_lan_token'))).toBeNull();
    expect(frames.sent).toEqual([auth(wrong)]);
  });

  it('checks a malformed token without opening a connection', async () => {
    await startServer();
    const { page, frames } = await openPage(DESKTOP);
    await tokenField(page).fill('ab 1');
    expect(await tokenField(page).inputValue()).toBe('AB1');
    await page.getByRole('button', { name: 'Connect' }).click();
    expect(await statusLine(page).textContent()).toBe('Status: Enter a valid 6-character token.');
    expect(await alertLine(page).textContent()).toBe('Token must be exactly 6 characters using A-Z and 0-9.');
    expect(await page.getByText('Allowed format: exactly 6 characters, A-Z and 0-9.').isVisible()).toBe(true);
    expect(frames.sockets).toBe(0);
  });

  it(`connects on Enter in the field (a phone keyboard's "Go"), once however often it is pressed meanwhile`, async () => {
    await startServer();
    const token = server.readToken();
    context = await browser.newContext(PHONE);
    // The panel's messages wait until the test lets them go, so the attempt stays under way.
    await holdSends(context);
    const page = await context.newPage();
    const errors = collectPageErrors(page);
    const frames = watchFrames(page);
    await page.goto(server.baseUrl);
    await tokenField(page).waitFor();
    expect(await tokenField(page).getAttribute('enterkeyhint')).toBe('go');
    // A malformed token: Enter says what "Connect" says, and opens nothing.
    await tokenField(page).fill('ab1');
    await tokenField(page).press('Enter');
    expect(await statusLine(page).textContent()).toBe('Status: Enter a valid 6-character token.');
    expect(frames.sockets).toBe(0);

    await tokenField(page).fill(token.toLowerCase());
    await tokenField(page).press('Enter');
    await waitFor(async () => (await statusLine(page).textContent()) === 'Status: Authenticating token...');
    expect(await page.getByRole('button', { name: 'Connecting...' }).isDisabled()).toBe(true);
    if (SCREENSHOT_DIR) await page.screenshot({ path: join(SCREENSHOT_DIR, 'token-enter-connecting.png') });
    await tokenField(page).press('Enter');
    await tokenField(page).press('Enter');
    expect(frames.sockets).toBe(1);
    await page.evaluate(() => window.dispatchEvent(new Event('tolvex-test-send')));
    await grid(page).waitFor();
    expect(frames.sockets).toBe(1);
    expect(frames.sent).toEqual([auth(token)]);
    expect(errors).toEqual([]);
  });

  it('reconnects from storage on reload; "Disconnect" keeps the token for the next one', async () => {
    await startServer();
    const token = server.readToken();
    const { page } = await openPage(DESKTOP);
    await typeToken(page, token.toLowerCase());
    await grid(page).waitFor();
    await page.reload();
    await grid(page).waitFor();
    await page.getByRole('button', { name: 'Disconnect' }).click();
    expect(await statusLine(page).textContent()).toBe('Status: Disconnected. Enter token to connect.');
    expect(await tokenField(page).inputValue()).toBe(token);
    await page.reload();
    await grid(page).waitFor();
  });

  it('when the server goes away: the token screen, one press of "Connect" tries again', async () => {
    await startServer();
    const token = server.readToken();
    const { page } = await openPage(PHONE, `/?token=${token}`);
    await grid(page).waitFor();
    await server.stop();
    await waitFor(async () => (await statusLine(page).textContent()) === 'Status: Disconnected. Reconnect with token.');
    expect(await tokenField(page).inputValue()).toBe(token);
    await page.getByRole('button', { name: 'Connect' }).click();
    await waitFor(async () => (await statusLine(page).textContent()) === 'Status: Connection closed.');
    expect(await alertLine(page).textContent()).toBe('Could not connect WebSocket.');
  });
});

describe('LAN panel: a new token', () => {
  it('ends the panel of the old one: back on its token card with "Invalid token", the new token connects', async () => {
    // The program's own commands, as the window's "Generate Token" calls them.
    const host = await launchHostBackend({ env: { TOLVEX_WEB_DIST: WEB_DIST_DIR }, configFiles: layoutFiles(SEEDED) });
    server = host.server;
    const { page, errors } = await openPage(PHONE, `/?token=${server.readToken()}`);
    await grid(page).waitFor();
    const generated = await host.invoke('generate_server_token', {});
    expect(generated.ok).toBe(true);
    await waitFor(async () => (await statusLine(page).textContent()) === 'Status: Authentication failed. Enter token to connect.');
    expect(await alertLine(page).textContent()).toBe('Invalid token');
    expect(await tokenField(page).inputValue()).toBe('');
    expect(await page.evaluate(() => window.localStorage.getItem('tolvex_lan_token'))).toBeNull();
    if (SCREENSHOT_DIR) await page.screenshot({ path: join(SCREENSHOT_DIR, 'lan-token-revoked.png') });
    await typeToken(page, server.readToken());
    await grid(page).waitFor();
    expect(errors).toEqual([]);
  });
});

// A WebSocket upgrade from `source` that never sends a message: it holds one of the places of
// connections waiting for authentication.
function silentUpgrade(port: number, source: string): Promise<Socket> {
  return new Promise((resolve, reject) => {
    const socket = connect({ host: '127.0.0.1', port, localAddress: source });
    let reply = '';
    socket.on('connect', () => {
      socket.write(
        `GET /ws HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
          'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n',
      );
    });
    socket.on('data', (chunk) => {
      reply += chunk.toString('latin1');
      if (!reply.includes('\r\n\r\n')) return;
      socket.removeAllListeners('data');
      if (reply.startsWith('HTTP/1.1 101')) resolve(socket);
      else reject(new Error(`upgrade from ${source}: ${reply.split('\r\n')[0]}`));
    });
    socket.on('error', reject);
  });
}

describe('LAN panel: a displaced connection', () => {
  const silent: Socket[] = [];
  afterEach(() => {
    for (const socket of silent.splice(0)) socket.destroy();
  });

  it('shows "Connection closed." and keeps its token; a reload connects again', async () => {
    await startServer();
    const token = server.readToken();
    context = await browser.newContext(DESKTOP);
    // The panel's messages wait until the page is told to send them, so its connection stays
    // silent in its waiting place; after a reload (the flag below) they go out at once.
    await holdSends(context);
    const page = await context.newPage();
    const errors = collectPageErrors(page);
    const frames = watchFrames(page);
    await page.goto(`${server.baseUrl}/?token=${token}`);
    await waitFor(async () => (await statusLine(page).textContent()) === 'Status: Authenticating token...');

    // 63 other addresses take the other places; the panel's is the oldest. A 65th address waits
    // for a place until the panel's grace has passed, then takes it.
    for (let host = 2; host <= 64; host += 1) silent.push(await silentUpgrade(server.port, `127.0.0.${host}`));
    silent.push(await silentUpgrade(server.port, '127.0.0.100'));

    await waitFor(async () => (await statusLine(page).textContent()) === 'Status: Connection closed.', { timeoutMs: 20_000 });
    expect(frames.received).toEqual([]);
    expect(await page.evaluate(() => window.localStorage.getItem('tolvex_lan_token'))).toBe(token);
    expect(await tokenField(page).inputValue()).toBe(token);
    expect(await page.getByText('Authentication failed').count()).toBe(0);

    for (const socket of silent.splice(0)) socket.destroy();
    await page.evaluate(() => window.sessionStorage.setItem('tolvex-test-send-at-once', '1'));
    await page.reload();
    await grid(page).waitFor();
    expect(errors).toEqual([]);
  });
});

describe('LAN panel: gestures', () => {
  it('with a mouse: tap, double tap and hold send exactly their frames and leave their log lines', async () => {
    await startServer();
    const { page, errors, frames } = await openPage(DESKTOP, `/?token=${server.readToken()}`, { ownClock: true });
    await grid(page).waitFor();
    const lamp = await centreOf(page, 'Lamp');
    await page.mouse.move(lamp.x, lamp.y);
    await pauseClock(page);

    // A tap goes out once no second one can follow.
    await page.mouse.down();
    await page.mouse.up();
    await expectPresses(frames, [press(0, 'release')]);
    await page.clock.runFor(DOUBLE_TAP_WINDOW_MS);
    await expectPresses(frames, [press(0, 'release'), press(0, 'tap')]);

    await page.mouse.down();
    await page.mouse.up();
    await page.clock.runFor(DOUBLE_TAP_WINDOW_MS / 2);
    await page.mouse.down();
    await page.mouse.up();
    await expectPresses(frames, [press(0, 'release'), press(0, 'tap'), press(0, 'release'), press(0, 'release'), press(0, 'double_tap')]);
    await page.clock.runFor(DOUBLE_TAP_WINDOW_MS);

    await page.mouse.down();
    await page.clock.runFor(HOLD_DELAY_MS);
    await waitFor(() => frames.sent.includes(press(0, 'hold')), { message: 'the hold' });
    expect(await key(page, 'Lamp').getAttribute('data-look')).toBe('pressed');
    await page.mouse.up();
    const all = [
      press(0, 'release'),
      press(0, 'tap'),
      press(0, 'release'),
      press(0, 'release'),
      press(0, 'double_tap'),
      press(0, 'hold'),
      press(0, 'release'),
    ];
    await expectPresses(frames, all);

    // The secondary button presses nothing and opens no menu.
    const scene = await centreOf(page, 'Scene');
    // The listener is in place before the click: input reaches the page on another channel than
    // the script that installs it.
    await page.evaluate(() => {
      const record = window as unknown as { menuPrevented?: boolean };
      window.addEventListener('contextmenu', (event) => (record.menuPrevented = event.defaultPrevented), { once: true });
    });
    await page.mouse.click(scene.x, scene.y, { button: 'right' });
    const prevented = await waitFor(
      () => page.evaluate(() => ((window as unknown as { menuPrevented?: boolean }).menuPrevented === undefined ? null : { value: (window as unknown as { menuPrevented?: boolean }).menuPrevented })),
      { message: 'the context menu event' },
    );
    expect(prevented.value).toBe(true);

    await waitFor(() => resultsReceived(frames) === all.length, { message: 'every action result' });
    expect(readActionLog(server)).toEqual([
      logLine('release'),
      logLine('tap', 'set_variable', 'Variable LAMP set.'),
      logLine('release'),
      logLine('release'),
      logLine('double_tap', 'set_variable', 'Variable LAMP set.'),
      logLine('hold', 'set_variable', 'Variable LAMP set.'),
      logLine('release'),
    ]);
    expect(frames.sent).toHaveLength(all.length + 1);
    expect(await grid(page).isVisible()).toBe(true);
    expect(errors).toEqual([]);
  });

  it('with touch on a phone: tap, double tap, hold, and sliding off a key', async () => {
    await startServer();
    const { page, errors, frames } = await openPage(PHONE, `/?token=${server.readToken()}`, { ownClock: true });
    await grid(page).waitFor();
    await pauseClock(page);
    const touch = await context.newCDPSession(page);
    const finger = (type: 'touchStart' | 'touchMove' | 'touchEnd', point?: { x: number; y: number }) =>
      touch.send('Input.dispatchTouchEvent', { type, touchPoints: point ? [{ x: point.x, y: point.y }] : [] });
    const lamp = await centreOf(page, 'Lamp');
    const mute = await centreOf(page, 'Mute');
    const big = await centreOf(page, 'Big');

    await page.touchscreen.tap(lamp.x, lamp.y);
    await page.clock.runFor(DOUBLE_TAP_WINDOW_MS);
    await expectPresses(frames, [press(0, 'release'), press(0, 'tap')]);
    await page.touchscreen.tap(lamp.x, lamp.y);
    await page.clock.runFor(DOUBLE_TAP_WINDOW_MS / 2);
    await page.touchscreen.tap(lamp.x, lamp.y);
    const taps = [press(0, 'release'), press(0, 'tap'), press(0, 'release'), press(0, 'release'), press(0, 'double_tap')];
    await expectPresses(frames, taps);
    await page.clock.runFor(DOUBLE_TAP_WINDOW_MS);

    await finger('touchStart', lamp);
    await page.clock.runFor(HOLD_DELAY_MS);
    await waitFor(() => frames.sent.includes(press(0, 'hold')), { message: 'the hold' });
    await finger('touchEnd');
    const held = [...taps, press(0, 'hold'), press(0, 'release')];
    await expectPresses(frames, held);

    // Sliding off "Mute" releases it without a tap: the hold that follows at once on "Big" would
    // have let a pending tap of "Mute" out first.
    await finger('touchStart', mute);
    await finger('touchMove', { x: mute.x + 6, y: mute.y + 4 });
    await finger('touchMove', { x: mute.x, y: mute.y - 400 });
    await finger('touchEnd');
    await finger('touchStart', big);
    await page.clock.runFor(HOLD_DELAY_MS);
    await waitFor(() => frames.sent.includes(press(5, 'hold')), { message: 'the hold on Big' });
    await finger('touchEnd');
    await expectPresses(frames, [...held, press(4, 'release'), press(5, 'hold'), press(5, 'release')]);

    await waitFor(() => resultsReceived(frames) === held.length + 3, { message: 'every action result' });
    expect(readActionLog(server).map((line) => `${line.buttonIndex} ${line.trigger} ${line.actionType}`)).toEqual([
      '0 release none',
      '0 tap set_variable',
      '0 release none',
      '0 release none',
      '0 double_tap set_variable',
      '0 hold set_variable',
      '0 release none',
      '4 release none',
      '5 hold none',
      '5 release none',
    ]);
    expect(errors).toEqual([]);
  });
});

describe('LAN panel: the grid', () => {
  it('redraws at once when the desktop side changes the layout', async () => {
    await startServer();
    const { page } = await openPage(DESKTOP, `/?token=${server.readToken()}`);
    await grid(page).waitFor();
    const labels = ['Mic', 'Camera', 'Share', 'Record', 'Pause', 'Stop'];
    await changeLayoutStore(server, layoutStore(3, 2, labels.map((label) => ({ label }))));
    await waitFor(async () => (await page.locator('.key-tile').allTextContents()).join() === labels.join(), {
      message: 'the new layout on the page',
    });
    const columns = await page.locator('.lan-grid__area').evaluate((element) => getComputedStyle(element).gridTemplateColumns.split(' ').length);
    expect(columns).toBe(3);
  });

  it('loads key media from the server and keeps keys free of scrolling, selection and menus', async () => {
    await startServer();
    const { page } = await openPage(PHONE);
    const media = page.waitForResponse((response) => new URL(response.url()).pathname === '/media/glow.png');
    await typeToken(page, server.readToken());
    await grid(page).waitFor();
    expect((await media).status()).toBe(200);
    const look = await key(page, 'Lamp').evaluate((element) => {
      const style = getComputedStyle(element);
      return { touchAction: style.touchAction, userSelect: style.userSelect, whiteSpace: getComputedStyle(element.lastElementChild!).whiteSpace };
    });
    expect(look).toEqual({ touchAction: 'none', userSelect: 'none', whiteSpace: 'pre-line' });
    expect(await key(page, 'Glow').evaluate((element) => getComputedStyle(element).backgroundImage)).toBe(
      `url("${server.baseUrl}/media/glow.png")`,
    );
    expect(await key(page, 'Scene').evaluate((element) => (element as HTMLElement).innerText)).toBe('Scene\nOne');
  });

  it.each([
    ['a phone in portrait', PHONE, 'phone-portrait'],
    ['a phone in landscape', { ...PHONE, viewport: { width: 844, height: 390 } }, 'phone-landscape'],
    ['a small phone, 320 px wide', { ...PHONE, viewport: { width: 320, height: 568 } }, 'phone-small'],
    ['a desktop browser', DESKTOP, 'desktop'],
  ])('fits %s without scrolling: the token card, then the grid', async (_name, options, shot) => {
    await startServer();
    const { page } = await openPage(options);
    if (SCREENSHOT_DIR) await page.screenshot({ path: join(SCREENSHOT_DIR, `token-${shot}.png`) });
    const card = await page.evaluate(() => ({
      sideways: document.scrollingElement!.scrollWidth > window.innerWidth,
      right: document.querySelector('.token-gate__card')!.getBoundingClientRect().right,
    }));
    expect(card.sideways).toBe(false);
    expect(card.right).toBeLessThanOrEqual(options.viewport!.width);
    await typeToken(page, server.readToken());
    await grid(page).waitFor();
    if (SCREENSHOT_DIR) await page.screenshot({ path: join(SCREENSHOT_DIR, `grid-${shot}.png`) });
    const fit = await page.evaluate(() => {
      const keys = [...document.querySelectorAll('.key-tile')].map((element) => element.getBoundingClientRect());
      const page = document.scrollingElement!;
      return {
        scrolls: page.scrollHeight > window.innerHeight || page.scrollWidth > window.innerWidth,
        inside: keys.every((box) => box.left >= 0 && box.top >= 0 && box.right <= window.innerWidth && box.bottom <= window.innerHeight),
        narrowest: Math.min(...keys.map((box) => box.width)),
        header: document.querySelector('.lan-grid__disconnect')!.getBoundingClientRect().bottom,
        top: Math.min(...keys.map((box) => box.top)),
      };
    });
    expect(fit.scrolls).toBe(false);
    expect(fit.inside).toBe(true);
    expect(fit.narrowest).toBeGreaterThanOrEqual(64);
    expect(fit.top).toBeGreaterThanOrEqual(fit.header - 1);
  });
});

// Where the token card, "Connect" and the error line are in the viewport, and whether the page scrolls.
function gatePlaces(page: Page) {
  return page.evaluate(() => {
    const rect = (selector: string) => {
      const element = document.querySelector(selector);
      if (!element) return null;
      const { top, bottom, left, right } = element.getBoundingClientRect();
      return { top, bottom, left, right };
    };
    return {
      card: rect('.token-gate__card')!,
      connect: rect('.token-gate__connect')!,
      error: rect('.token-gate__error'),
      scrollY: window.scrollY,
      scrolls: document.scrollingElement!.scrollHeight > window.innerHeight,
    };
  });
}

describe('LAN panel: the token card in the middle of the screen', () => {
  it.each([
    ['a phone in portrait', PHONE, 'phone-portrait'],
    ['a phone held sideways', { ...PHONE, viewport: { width: 844, height: 390 } }, 'phone-landscape'],
    ['a smaller phone held sideways', { ...PHONE, viewport: { width: 640, height: 360 } }, 'phone-landscape-small'],
    ['a tablet', { viewport: { width: 768, height: 1024 }, hasTouch: true, isMobile: true }, 'tablet'],
    ['a desktop browser', DESKTOP, 'desktop'],
  ])('on %s: centred, and a wrong token shows its error in view with "Connect" where it was', async (_name, options, shot) => {
    await startServer();
    const { page } = await openPage(options);
    const height = options.viewport!.height;
    await typefacesLoaded(page);
    const before = await gatePlaces(page);
    if (SCREENSHOT_DIR) await page.screenshot({ path: join(SCREENSHOT_DIR, `token-card-${shot}.png`) });
    expect(before.scrolls).toBe(false);
    expect(Math.abs(before.card.top - (height - before.card.bottom))).toBeLessThanOrEqual(4);

    const wrong = server.readToken() === 'AAAAAA' ? 'BBBBBB' : 'AAAAAA';
    await typeToken(page, wrong);
    await waitFor(async () => (await alertLine(page).textContent()) === 'Invalid token', { message: 'the error line' });
    const after = await gatePlaces(page);
    if (SCREENSHOT_DIR) await page.screenshot({ path: join(SCREENSHOT_DIR, `token-card-${shot}-error.png`) });
    expect(after.scrollY).toBe(0);
    expect(after.error!.top).toBeGreaterThanOrEqual(0);
    expect(after.error!.bottom).toBeLessThanOrEqual(height);
    expect(after.error!.bottom).toBeLessThanOrEqual(after.card.bottom);
    expect(after.connect).toEqual(before.connect);
    expect(after.card).toEqual(before.card);
  });

  it("cuts an action's long failure at the error line's room, whole in its tooltip, and the card keeps its height", async () => {
    const command = `tolvex-missing-${'program-'.repeat(12)}`;
    const launch = { type: 'launch_app', command, args: [] };
    server = await launchLanServer({ configFiles: layoutFiles(layoutStore(2, 1, [{ label: 'Far', action: launch }, { label: 'Other' }])) });
    const { page, frames } = await openPage(PHONE);
    await typefacesLoaded(page);
    const before = await gatePlaces(page);
    await typeToken(page, server.readToken());
    await grid(page).waitFor();
    const far = await centreOf(page, 'Far');
    await page.touchscreen.tap(far.x, far.y);
    await waitFor(() => frames.received.some((text) => text.includes('"ok":false')), { message: 'the failed action' });
    // The failure waits as the last error until the token screen shows again.
    await server.stop();
    await waitFor(async () => (await statusLine(page).textContent()) === 'Status: Disconnected. Reconnect with token.');
    if (SCREENSHOT_DIR) await page.screenshot({ path: join(SCREENSHOT_DIR, 'token-card-phone-portrait-long-error.png') });
    const error = await alertLine(page).evaluate((element) => ({
      text: element.textContent,
      title: element.getAttribute('title'),
      cut: element.scrollHeight > element.clientHeight + 1,
    }));
    expect(error.text).toContain(`Could not launch '${command}': `);
    expect(error.title).toBe(error.text);
    expect(error.cut).toBe(true);
    const after = await gatePlaces(page);
    expect(after.card).toEqual(before.card);
    expect(after.connect).toEqual(before.connect);
    expect(after.error!.bottom).toBeLessThanOrEqual(after.card.bottom);
  });

  it('starts at the top and scrolls when the screen is shorter than the card, with nothing cut off', async () => {
    await startServer();
    const { page } = await openPage({ ...PHONE, viewport: { width: 320, height: 240 } });
    const places = await gatePlaces(page);
    expect(places.scrolls).toBe(true);
    expect(places.card.top).toBeGreaterThanOrEqual(0);
    expect(places.card.top).toBeLessThanOrEqual(24);
    const end = await page.evaluate(() => {
      window.scrollTo(0, document.scrollingElement!.scrollHeight);
      return { card: document.querySelector('.token-gate__card')!.getBoundingClientRect().bottom, view: window.innerHeight };
    });
    expect(end.card).toBeLessThanOrEqual(end.view);
  });
});

// The keys' boxes; at rest a key is drawn at its layout size.
function keyBoxes(page: Page) {
  return page.evaluate(() =>
    [...document.querySelectorAll<HTMLElement>('.key-tile')].map((element) => {
      const { left, top, width, height } = element.getBoundingClientRect();
      return { left, top, width, height };
    }),
  );
}

const numbered = (count: number) => Array.from({ length: count }, (_, index) => ({ label: `Key ${index + 1}` }));

describe('LAN panel: the grid fills the screen', () => {
  // The grid area's padding, top padding and gap at each size, and the keys they leave.
  it.each([
    ['a phone, narrower than 860 px', PHONE, { pad: 10, top: 56, gap: 6, width: 88, height: 255.3 }],
    ['a desktop browser', DESKTOP, { pad: 20, top: 80, gap: 12, width: 301, height: 225.3 }],
    // Between the clamps' bounds the gap is 1.2vw, the padding 2vw and the top padding 10vh.
    ['a window of 960 x 600', { viewport: { width: 960, height: 600 } }, { pad: 19.2, top: 60, gap: 11.52, width: 221.8, height: 165.9 }],
  ])('on %s: four equal columns and three equal rows share all of it', async (_name, options, want) => {
    server = await launchLanServer({ configFiles: layoutFiles(layoutStore(4, 3, numbered(12))) });
    const { page } = await openPage(options, `/?token=${server.readToken()}`);
    await grid(page).waitFor();
    const boxes = await keyBoxes(page);
    expect(boxes).toHaveLength(12);
    boxes.forEach((box, index) => {
      const column = index % 4;
      const row = Math.floor(index / 4);
      expect(box.width).toBeCloseTo(want.width, 0);
      expect(box.height).toBeCloseTo(want.height, 0);
      expect(box.left).toBeCloseTo(want.pad + column * (want.width + want.gap), 0);
      expect(box.top).toBeCloseTo(want.top + row * (want.height + want.gap), 0);
    });
    const { width, height } = options.viewport!;
    const last = boxes[11];
    expect(last.left + last.width).toBeCloseTo(width - want.pad, 0);
    expect(last.top + last.height).toBeCloseTo(height - want.pad, 0);
    // The values themselves, finer than the boxes tell them apart.
    const spacing = await page.evaluate(() => {
      const px = (element: string, property: string) =>
        Number.parseFloat(getComputedStyle(document.querySelector(element)!).getPropertyValue(property));
      return {
        gaps: [px('.lan-grid__area', 'column-gap'), px('.lan-grid__area', 'row-gap')],
        padding: ['left', 'right', 'bottom'].map((side) => px('.lan-grid__area', `padding-${side}`)),
        top: px('.lan-grid__area', 'padding-top'),
        header: ['left', 'top', 'right'].map((side) => px('.lan-grid__header', `padding-${side}`)),
      };
    });
    spacing.gaps.forEach((gap) => expect(gap).toBeCloseTo(want.gap, 2));
    spacing.padding.forEach((pad) => expect(pad).toBeCloseTo(want.pad, 2));
    expect(spacing.top).toBeCloseTo(want.top, 2);
    // The header's padding has no narrow value of its own.
    spacing.header.forEach((pad) => expect(pad).toBeCloseTo(Math.min(20, Math.max(12, width * 0.02)), 2));
  });

  it.each([
    ['phone-portrait', { ...PHONE, viewport: { width: 390, height: 844 } }],
    ['phone-landscape', { ...PHONE, viewport: { width: 844, height: 390 } }],
    ['desktop', DESKTOP],
  ])('draws 2 x 2, 4 x 3 and 8 x 4 layouts edge to edge (%s)', async (shot, options) => {
    server = await launchLanServer({ configFiles: layoutFiles(layoutStore(2, 2, numbered(4))) });
    const { page } = await openPage(options, `/?token=${server.readToken()}`);
    await grid(page).waitFor();
    const { width, height } = options.viewport!;
    for (const [columns, rows] of [[2, 2], [4, 3], [8, 4]]) {
      if (columns !== 2) {
        await changeLayoutStore(server, layoutStore(columns, rows, numbered(columns * rows)));
        await waitFor(async () => (await page.locator('.key-tile').count()) === columns * rows, { message: `${columns} x ${rows}` });
      }
      if (SCREENSHOT_DIR) await page.screenshot({ path: join(SCREENSHOT_DIR, `grid-${columns}x${rows}-${shot}.png`) });
      const boxes = await keyBoxes(page);
      const widths = new Set(boxes.map((box) => Math.round(box.width)));
      const heights = new Set(boxes.map((box) => Math.round(box.height)));
      expect(widths.size, `${columns} x ${rows}`).toBe(1);
      expect(heights.size, `${columns} x ${rows}`).toBe(1);
      // The last key ends at the grid area's padding, whatever the shape: no room is left over.
      const last = boxes[boxes.length - 1];
      const pad = width < 860 ? 10 : 20;
      expect(width - (last.left + last.width)).toBeCloseTo(pad, 0);
      expect(height - (last.top + last.height)).toBeCloseTo(pad, 0);
    }
  });
});

describe('LAN panel: the held look', () => {
  it('stays on a held key while a second finger presses another key, until its own finger lifts', async () => {
    await startServer();
    const { page, frames } = await openPage(PHONE, `/?token=${server.readToken()}`);
    await grid(page).waitFor();
    const touch = await context.newCDPSession(page);
    // Each finger has its id; a touchEnd names the fingers that lift.
    const fingers = (type: 'touchStart' | 'touchEnd', points: Array<{ x: number; y: number; id: number }>) =>
      touch.send('Input.dispatchTouchEvent', { type, touchPoints: points });
    const lamp = { ...(await centreOf(page, 'Lamp')), id: 0 };
    const mute = { ...(await centreOf(page, 'Mute')), id: 1 };
    const look = (label: string) => key(page, label).getAttribute('data-look');

    await fingers('touchStart', [lamp]);
    await waitFor(() => frames.sent.includes(press(0, 'hold')), { message: 'the hold' });
    await fingers('touchStart', [lamp, mute]);
    // Read at once: the second key would take the held look over at its own hold.
    const looks = await page.evaluate(() => [...document.querySelectorAll<HTMLElement>('.key-tile')].map((element) => element.dataset.look));
    expect([looks[0], looks[4]]).toEqual(['pressed', 'pressed']);
    // The second finger lifts: its key lets go, the held key stays drawn held.
    await fingers('touchEnd', [mute]);
    await waitFor(() => frames.sent.includes(press(4, 'release')), { message: "the second key's release" });
    expect(await look('Lamp')).toBe('pressed');
    await fingers('touchEnd', [lamp]);
    await waitFor(async () => (await look('Lamp')) === 'rest', { message: 'the held look gone' });
    // The first key was orphaned by the second: it sends no release of its own.
    await expectPresses(frames, [press(0, 'hold'), press(4, 'release'), press(4, 'tap')]);
  });
});
