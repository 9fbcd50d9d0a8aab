// Key labels in Chromium, with each face a desktop may draw sans-serif in: the deck preview of the
// Layouts view (over a stand-in table) at the window's size and its smallest, and the LAN panel's
// grid on phones either way up and in a small window. Every label is checked against the fitting
// rule by the page's own measurements (harness/labelCheck.js), and a screenshot of what is in view
// shows no glyph or ellipsis cut at a key's side. With TOLVEX_E2E_SCREENSHOTS set, the decks and
// grids are pictured there for each face.
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, BrowserContextOptions, Page } from 'playwright-core';
import { button, createLayoutTable, layoutStoreOf, savedLayout } from '../test-support/layoutTable';
import { createTableBackend } from './harness/bridge';
import { launchBrowser } from './harness/browser';
import {
  SANS_SERIF_FACES,
  drawnLabels,
  expectLabelsFitted,
  expectSansSerif,
  sansSerifFontconfig,
  type LabelOutcome,
} from './harness/labels';
import { layoutFiles, layoutStore, type SeedButton } from './harness/layouts';
import { launchLanServer, type RunningServer } from './harness/launcher';
import { EDITOR_WINDOW, openEditorPage } from './harness/standInEditor';
import { waitFor } from './harness/wait';

const SCREENSHOT_DIR = process.env.TOLVEX_E2E_SCREENSHOTS;
const PHONE: BrowserContextOptions = { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, deviceScaleFactor: 2 };
const KEY_STYLE = { backgroundColor: '', backgroundMediaUrl: '', titleHorizontalAlign: 'center', titleVerticalAlign: 'center' };
// Labels whose outcome holds in any typeface in the deck preview: two letters fit even the
// smallest keys, a short word at 48 px is wider than any key yet fits one at the floor, a 20-letter
// word fits none at the floor, and six lines of one letter are taller than any of these keys at the
// floor (72 px of lines in a key at most 72 px high, padding and border included). The others land
// wherever the face puts them, checked by the rule alone.
const SURE: Array<[string, number, LabelOutcome]> = [
  ['Go', 16, 'kept'],
  ['Mute', 48, 'shrunk'],
  ['Supercalifragilistic', 16, 'cut'],
  ['A\nB\nC\nD\nE\nF', 16, 'lines cut'],
];
const FIVE_WORDS = 'Open Local UI Now Please';
const OTHERS = [
  'Turn Every Studio Light Off Now',
  FIVE_WORDS,
  'Open Local UI',
  'Scene\nOne\nTwo\nThree\nFour',
  'Brightness -10',
  'Launch Terminal',
  'Scene\nOne',
  'Mic Mute',
  'Lights',
];
const { width: WINDOW_WIDTH, height: WINDOW_HEIGHT } = EDITOR_WINDOW.viewport!;
const numbered = (count: number) => Array.from({ length: count }, (_, index) => ({ label: `Key ${index + 1}` }));
const grid = (page: Page) => page.getByRole('region', { name: 'Button grid' });
const faceName = (face: string) => face.replace(/ /gu, '-').toLowerCase();

describe.each(SANS_SERIF_FACES)('key labels in %s', (face) => {
  let browser: Browser;
  let context: BrowserContext | undefined;
  let server: RunningServer | undefined;

  beforeAll(async () => {
    browser = await launchBrowser({ env: { FONTCONFIG_FILE: sansSerifFontconfig(face) } });
  });
  afterAll(() => browser?.close());
  afterEach(async () => {
    await context?.close();
    context = undefined;
    await server?.stop();
    server = undefined;
  });

  async function openPanel(options: BrowserContextOptions) {
    await context?.close();
    context = await browser.newContext(options);
    const page = await context.newPage();
    await page.goto(`${server!.baseUrl}/?token=${server!.readToken()}`);
    await grid(page).waitFor();
    await expectSansSerif(page, face);
    return page;
  }

  // The window's own size, and its smallest.
  it.each([
    [4, 3, WINDOW_WIDTH, WINDOW_HEIGHT],
    [8, 4, WINDOW_WIDTH, WINDOW_HEIGHT],
    [4, 4, WINDOW_WIDTH, WINDOW_HEIGHT],
    [4, 4, 900, 680],
    [5, 3, 900, 680],
    [3, 3, 900, 680],
  ])(
    'the deck preview of %i x %i keys in a %i x %i window draws each label at the largest size where its words fit the width and its lines the height, cut only past the floor',
    async (columns, rows, width, height) => {
      const keys = [
        ...SURE.map(([label, size]) => button(label, { type: 'none' }, { style: { ...KEY_STYLE, titleFontSize: size } })),
        ...OTHERS.slice(0, columns * rows - SURE.length).map((label) => button(label)),
      ];
      for (let index = keys.length; index < columns * rows; index += 1) keys.push(button(`Button ${index + 1}`));
      const store = layoutStoreOf([savedLayout('deck', 'Label Deck', columns, rows, keys)]);
      server = await launchLanServer();
      context = await browser.newContext({ viewport: { width, height } });
      const backend = createTableBackend(createLayoutTable({ store }).table);
      const { page } = await openEditorPage(context, backend, server.baseUrl, { view: 'Layouts' });
      await expectSansSerif(page, face);
      await page.locator('.layout-card', { hasText: 'Label Deck' }).click();
      const deck = page.getByRole('grid', { name: 'Control grid preview' });
      await deck.getByRole('button', { name: FIVE_WORDS }).waitFor();
      const outcomes = await expectLabelsFitted(page, '.deck-preview');
      if (SCREENSHOT_DIR) {
        await page.locator('.deck-preview').screenshot({
          path: join(SCREENSHOT_DIR, `labels-deck-preview-${faceName(face)}-${columns}x${rows}-${width}x${height}.png`),
        });
      }
      expect(outcomes.size).toBe(columns * rows);
      expect(outcomes.has(FIVE_WORDS)).toBe(true);
      for (const [label, , outcome] of SURE) expect(outcomes.get(label), label).toBe(outcome);
      // The keys in view were judged on the picture too, a cut one among them.
      const judged = (await drawnLabels(page, '.deck-preview', { pixels: true })).filter((label) => label.pixelsChecked);
      expect(judged.map((label) => label.label)).toContain('Supercalifragilistic');
    },
  );

  it("the LAN panel draws each label at the largest size where its every word fits, cut only past the floor, on a phone either way up, and again when only the keys' height changes", async () => {
    // Outcomes that hold in any typeface on a phone's 4 x 3 grid; the rest are checked by the
    // rule alone.
    const sure: Array<[SeedButton, LabelOutcome]> = [
      [{ label: 'Go' }, 'kept'],
      [{ label: 'Open the garage door now' }, 'kept'],
      [{ label: 'Mute', style: { titleFontSize: 48 } }, 'shrunk'],
      [{ label: 'Supercalifragilistic' }, 'cut'],
    ];
    // Seven lines of 19 px fit a key a quarter of a phone's height, not one of a low window's.
    const SEVEN_LINES = 'Mic\nCam\nPad\nFan\nLamp\nDoor\nTV';
    const labels: SeedButton[] = [
      ...sure.map(([seed]) => seed),
      { label: 'Turn Every Studio Light Off Now' },
      { label: SEVEN_LINES },
      ...Array.from({ length: 2 }, (_, index) => ({ label: `Button ${index + 7}` })),
      { label: 'Brightness -10' },
      { label: 'Brightness +10' },
      { label: 'Scene\nOne' },
      { label: 'Big', style: { titleFontSize: 30 } },
    ];
    server = await launchLanServer({ configFiles: layoutFiles(layoutStore(4, 3, labels)) });
    const page = await openPanel(PHONE);
    const upright = await expectLabelsFitted(page, '.lan-grid');
    if (SCREENSHOT_DIR) await page.screenshot({ path: join(SCREENSHOT_DIR, `labels-4x3-phone-portrait-${faceName(face)}.png`) });
    expect(upright.size).toBe(12);
    for (const [seed, outcome] of sure) expect(upright.get(seed.label), seed.label).toBe(outcome);
    expect(upright.get(SEVEN_LINES)).toBe('kept');

    // Lower keys of the same width: the label is fitted again to the new height.
    const keyWidth = async () => (await page.locator('.key-tile').first().boundingBox())!.width;
    const width = await keyWidth();
    await page.setViewportSize({ width: 390, height: 420 });
    const lower = await expectLabelsFitted(page, '.lan-grid');
    expect(await keyWidth()).toBe(width);
    expect(lower.get(SEVEN_LINES)).not.toBe('kept');

    // Turned sideways the keys are wider: every label is fitted again to its new width.
    const sizeOf = async (label: string) => (await drawnLabels(page, '.lan-grid')).find((drawn) => drawn.label === label)!.fontSize;
    await page.setViewportSize({ width: 390, height: 844 });
    await expectLabelsFitted(page, '.lan-grid');
    const mute = await sizeOf('Mute');
    await page.setViewportSize({ width: 844, height: 390 });
    await waitFor(async () => (await sizeOf('Mute')) > mute, { message: 'the shrunk label drawn larger on wider keys' });
    const sideways = await expectLabelsFitted(page, '.lan-grid');
    if (SCREENSHOT_DIR) await page.screenshot({ path: join(SCREENSHOT_DIR, `labels-4x3-phone-landscape-${faceName(face)}.png`) });
    expect(sideways.get('Go')).toBe('kept');
  });

  it('the LAN panel keeps a five-word label and many lines inside their keys on a dense grid, in a 900 x 680 window and on a phone', async () => {
    const labels: SeedButton[] = [
      { label: FIVE_WORDS },
      { label: 'Turn Every Studio Light Off Now' },
      { label: 'Open Local UI' },
      { label: 'Scene\nOne\nTwo\nThree\nFour' },
      { label: 'Brightness -10' },
      ...numbered(59).map((seed, index) => (index % 7 === 0 ? { ...seed, style: { titleFontSize: 24 } } : seed)),
    ];
    server = await launchLanServer({ configFiles: layoutFiles(layoutStore(8, 8, labels)) });
    const views: Array<[string, BrowserContextOptions]> = [
      ['window-900x680', { viewport: { width: 900, height: 680 } }],
      ['phone-portrait', PHONE],
      ['phone-landscape', { ...PHONE, viewport: { width: 844, height: 390 } }],
    ];
    for (const [name, options] of views) {
      const page = await openPanel(options);
      const outcomes = await expectLabelsFitted(page, '.lan-grid');
      if (SCREENSHOT_DIR) await page.screenshot({ path: join(SCREENSHOT_DIR, `labels-8x8-${name}-${faceName(face)}.png`) });
      expect(outcomes.size, name).toBe(64);
      expect(outcomes.has(FIVE_WORDS), name).toBe(true);
    }
  });
});
