// The editor as a user meets it, in Chromium behind the stand-in bridge over table backends: fields
// that keep what is typed, a refused push that does not read as saved, refusals inside their
// dialog, lines that move nothing, dialogs worked from the keyboard, pickers that keep the key
// selected, and the first "Show QR" press right after start. With TOLVEX_E2E_SCREENSHOTS set to a
// folder, the states a user would look at are pictured there.
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import { createDesktopTable, TABLE_LAN_URL, TABLE_TOKEN } from '../test-support/desktopTable';
import { createLibraryTable } from '../test-support/libraryTable';
import { button, createLayoutTable, layoutStoreOf, savedLayout } from '../test-support/layoutTable';
import { createTableBackend, type CommandBackend } from './harness/bridge';
import { showsThrough, typefacesLoaded } from './harness/pages';
import { standInEditorPerFile } from './harness/standInEditor';
import { waitFor } from './harness/wait';

const SCREENSHOT_DIR = process.env.TOLVEX_E2E_SCREENSHOTS;

const session = standInEditorPerFile();

const deck = (page: Page) => page.getByRole('grid', { name: 'Control grid preview' });
const keyEditor = (page: Page) => page.locator('.key-editor');
const pushes = (backend: CommandBackend) => backend.calls.filter((call) => call.name === 'set_grid_layouts');
const lastPushedKey = (backend: CommandBackend, index = 0) => {
  const store = pushes(backend).at(-1)?.args.store as { layouts: Array<{ layout: { buttons: Array<Record<string, unknown>> } }> };
  return store.layouts[0].layout.buttons[index];
};

async function picture(page: Page, name: string, target?: Locator) {
  if (!SCREENSHOT_DIR) return;
  const path = join(SCREENSHOT_DIR, `${name}.png`);
  if (target) await target.screenshot({ path, animations: 'disabled' });
  else await page.screenshot({ path, animations: 'disabled' });
}

async function openKey(backend: CommandBackend, layout: string, key: string, theme: 'light' | 'dark' = 'light') {
  const opened = await session.openEditor(backend, { view: 'Layouts', context: { colorScheme: theme } });
  await opened.page.locator('.layout-card', { hasText: layout }).click();
  await deck(opened.page).getByRole('button', { name: key }).click();
  return opened;
}

// An element's box in the page, wherever the content area has been scrolled to.
const box = (locator: Locator) =>
  locator.evaluate((element) => {
    const rect = element.getBoundingClientRect();
    let scrolled = 0;
    for (let parent = element.parentElement; parent; parent = parent.parentElement) scrolled += parent.scrollTop;
    return { x: rect.x, y: rect.y + scrolled, width: rect.width, height: rect.height };
  });

describe('fields keep what is typed', () => {
  it('takes 24 as the title font size, digit by digit', async () => {
    const backend = createTableBackend(createLayoutTable().table);
    const { page, errors } = await openKey(backend, 'Main', 'Key 1');
    const size = keyEditor(page).getByLabel('Title font size');
    await size.fill('');
    await size.pressSequentially('2');
    expect(await size.inputValue()).toBe('2');
    // The key already shows the clamped size.
    expect(await deck(page).getByRole('button', { name: 'Key 1' }).evaluate((key) => getComputedStyle(key).fontSize)).toBe('10px');
    await size.pressSequentially('4');
    expect(await size.inputValue()).toBe('24');
    await picture(page, 'font-size-typed-24', keyEditor(page));
    await size.press('Tab');
    expect(await size.inputValue()).toBe('24');
    await waitFor(() => pushes(backend).length > 0 && (lastPushedKey(backend).style as { titleFontSize: number }).titleFontSize === 24, {
      message: 'the push of 24',
    });
    expect(await deck(page).getByRole('button', { name: 'Key 1' }).evaluate((key) => getComputedStyle(key).fontSize)).toBe('24px');

    // Too small a size shows the stored minimum once the field is left.
    await size.fill('');
    await size.pressSequentially('5');
    expect(await size.inputValue()).toBe('5');
    await size.press('Enter');
    expect(await size.inputValue()).toBe('10');
    expect(errors).toEqual([]);
  });

  it('takes two comma-separated arguments typed one key at a time', async () => {
    const backend = createTableBackend(
      createLayoutTable({ store: layoutStoreOf([savedLayout('main', 'Main', 2, 1, [button('Editor', { type: 'launch_app', command: 'code', args: [] }), button('B')])]) }).table,
    );
    const { page } = await openKey(backend, 'Main', 'Editor');
    await keyEditor(page).getByRole('tab', { name: 'Function' }).click();
    const args = keyEditor(page).getByLabel('Arguments (comma-separated)');
    await args.pressSequentially('--new-window, --wait', { delay: 20 });
    expect(await args.inputValue()).toBe('--new-window, --wait');
    await picture(page, 'arguments-typed', keyEditor(page));
    await waitFor(() => pushes(backend).length > 0 && JSON.stringify(lastPushedKey(backend).action) === JSON.stringify({ type: 'launch_app', command: 'code', args: ['--new-window', '--wait'] }), {
      message: 'the push of both arguments',
    });
    await deck(page).getByRole('button', { name: 'B' }).click();
    await deck(page).getByRole('button', { name: 'Editor' }).click();
    expect(await keyEditor(page).getByLabel('Arguments (comma-separated)').inputValue()).toBe('--new-window, --wait');
  });
});

describe('a refused push', () => {
  it("says the changes are not saved, with the program's reason, and nothing moves", async () => {
    const backend = createTableBackend(createLayoutTable().table);
    const { page } = await openKey(backend, 'Main', 'Key 2');
    const visuals = page.getByRole('region', { name: 'Visuals' });
    const before = await box(visuals);
    const tabsBefore = await box(keyEditor(page).getByRole('tab', { name: 'Function' }));
    await keyEditor(page).getByRole('tab', { name: 'Function' }).click();
    await keyEditor(page).getByLabel('Tap action').selectOption('launch_app');
    const line = page.getByRole('region', { name: 'Layout editor' }).getByRole('alert');
    await line.waitFor();
    expect(await line.textContent()).toBe('Could not save layouts. Button 2 tap action command cannot be empty.');
    expect(await page.locator('.layout-editor__sync').textContent()).toBe('Changes not saved');
    // The line took room kept for it: the card and the key editor stay where the pointer was.
    expect(await box(visuals)).toEqual(before);
    expect(await box(keyEditor(page).getByRole('tab', { name: 'Function' }))).toEqual(tabsBefore);
    await picture(page, 'refused-push', page.locator('.layout-editor__header').locator('..'));

    await keyEditor(page).getByLabel('Command / app path').fill('/usr/bin/code');
    await page.getByText('Synced live').waitFor();
    expect(await line.count()).toBe(0);
    expect(await box(visuals)).toEqual(before);

    // A refusal too long for its room moves nothing either: it is cut there, its tooltip whole.
    const reason = `Layout store could not be written: /home/${'a-rather-long-user-name/'.repeat(8)}grid-layout.json.tmp-3: No space left on device (os error 28)`;
    backend.table.set_grid_layouts = () => {
      throw reason;
    };
    await keyEditor(page).getByLabel('Command / app path').fill('/usr/bin/codium');
    await page.getByText('Changes not saved').waitFor();
    expect(await line.textContent()).toBe(`Could not save layouts. ${reason}`);
    expect(await line.getAttribute('title')).toBe(`Could not save layouts. ${reason}`);
    expect(await box(visuals)).toEqual(before);
    expect(await box(keyEditor(page).getByRole('tab', { name: 'Function' }))).toEqual(tabsBefore);
    await picture(page, 'refused-push-long', page.locator('.layout-editor__header').locator('..'));
  });
});

describe('dialogs', () => {
  it('shows a refused variable save inside the dialog', async () => {
    const { table } = createLibraryTable({
      overrides: {
        upsert_user_variable: () => {
          throw new Error('CURRENT_WINDOW_TITLE is a system variable and cannot be edited.');
        },
      },
    });
    const { page } = await session.openEditor(createTableBackend(table), { view: 'Variables' });
    await page.getByRole('button', { name: 'Add Variable' }).click();
    const dialog = page.getByRole('dialog', { name: 'Variable editor' });
    // Focus starts in the first field; Enter submits.
    await page.keyboard.type('current_window_title');
    expect(await dialog.getByLabel('Variable name').inputValue()).toBe('CURRENT_WINDOW_TITLE');
    await page.keyboard.press('Enter');
    await dialog.getByRole('alert').waitFor();
    expect(await dialog.getByRole('alert').textContent()).toBe('Could not save variable.');
    // The line is in the dialog's box, above the overlay, where it can be read.
    const hit = await dialog.getByRole('alert').evaluate((line) => {
      const rect = line.getBoundingClientRect();
      return document.elementFromPoint(rect.left + 4, rect.top + rect.height / 2) === line;
    });
    expect(hit).toBe(true);
    await picture(page, 'refused-variable-save');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  it('are worked from the keyboard: focus in the first field and kept inside, Enter for the main action, Escape to close', async () => {
    const backend = createTableBackend(createLayoutTable().table);
    const { page } = await session.openEditor(backend, { view: 'Layouts' });
    await page.getByRole('button', { name: 'New Layout' }).click();
    const create = page.getByRole('dialog', { name: 'Create layout' });
    expect(await create.getByLabel('Layout name').evaluate((field) => field === document.activeElement)).toBe(true);
    // A click on the box's text, then Tab and Shift+Tab: the focus stays in the box.
    await create.getByRole('heading').click();
    for (const key of ['Tab', 'Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab']) {
      await page.keyboard.press(key);
      expect(await create.evaluate((dialog) => dialog.contains(document.activeElement))).toBe(true);
    }
    await create.getByLabel('Layout name').fill('   ');
    await create.getByLabel('Layout name').press('Enter');
    expect(await create.isVisible()).toBe(true);
    await create.getByLabel('Layout name').fill('Podcast');
    await create.getByLabel('Layout name').press('Enter');
    await create.waitFor({ state: 'detached' });
    await page.getByRole('heading', { level: 2, name: 'Podcast' }).waitFor();
    // Each dialog's change goes out as usual.
    await waitFor(() => pushes(backend).length === 1, { message: 'the push of the new layout' });

    // Rename: Enter saves the name.
    await page.getByRole('button', { name: 'Layout options' }).click();
    await page.getByRole('menuitem', { name: 'Rename' }).click();
    const rename = page.getByRole('dialog', { name: 'Rename layout' });
    expect(await rename.getByLabel('Layout name').evaluate((field) => field === document.activeElement)).toBe(true);
    await page.keyboard.press('Control+A');
    await page.keyboard.type('Podcast Live');
    await page.keyboard.press('Enter');
    await rename.waitFor({ state: 'detached' });
    await page.getByRole('heading', { level: 2, name: 'Podcast Live' }).waitFor();
    await waitFor(() => pushes(backend).length === 2, { message: 'the push of the name' });

    // Grid size: the first field has the focus, Enter applies.
    await page.getByRole('button', { name: 'Layout options' }).click();
    await page.getByRole('menuitem', { name: 'Change Grid Size' }).click();
    const size = page.getByRole('dialog', { name: 'Change grid size' });
    expect(await size.getByLabel('Columns').evaluate((field) => field === document.activeElement)).toBe(true);
    await page.keyboard.press('Control+A');
    await page.keyboard.type('3');
    await page.keyboard.press('Enter');
    await size.waitFor({ state: 'detached' });
    await waitFor(async () => (await deck(page).getByRole('button').count()) === 6, { message: 'a 3 x 2 deck' });
    await waitFor(() => pushes(backend).length === 3, { message: 'the push of the size' });

    // Set as active: Enter confirms; Escape closes a dialog.
    await page.getByRole('button', { name: 'Layout options' }).click();
    await page.getByRole('menuitem', { name: 'Set As Active' }).click();
    const active = page.getByRole('dialog', { name: 'Set active layout' });
    await active.waitFor();
    await page.keyboard.press('Enter');
    await page.getByText('"Podcast Live" is now active for connected clients.').waitFor();
    await active.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Layout options' }).click();
    await page.getByRole('menuitem', { name: 'Delete' }).click();
    await page.getByRole('dialog', { name: 'Delete layout' }).waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });

    // Delete: Enter deletes, as the dialog's main action.
    await page.getByRole('button', { name: 'Layout options' }).click();
    await page.getByRole('menuitem', { name: 'Delete' }).click();
    const remove = page.getByRole('dialog', { name: 'Delete layout' });
    expect(await remove.getByRole('button', { name: 'Delete' }).evaluate((control) => control === document.activeElement)).toBe(true);
    await page.keyboard.press('Enter');
    await remove.waitFor({ state: 'detached' });
    await page.getByRole('heading', { level: 2, name: 'Main' }).waitFor();
    await waitFor(() => pushes(backend).length === 5, { message: 'the push of the deletion' });
  });

  it('the asset picker takes a direct URL with Enter, and shows a refused upload inside it', async () => {
    const backend = createTableBackend(
      createLayoutTable({
        overrides: {
          upload_media_asset: () => {
            throw new Error('Only image and video files can be uploaded');
          },
        },
      }).table,
    );
    const { page } = await openKey(backend, 'Main', 'Key 1');
    await keyEditor(page).getByRole('button', { name: 'Set Background' }).click();
    await keyEditor(page).getByRole('menuitem', { name: 'Media' }).click();
    const picker = page.getByRole('dialog', { name: 'Button Background Media' });
    const chooser = picker.locator('input[type="file"]');
    await chooser.setInputFiles({ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('hello') });
    await picker.getByRole('alert').waitFor();
    expect(await picker.getByRole('alert').textContent()).toBe('Could not upload selected assets.');
    expect(await picker.getByLabel('Direct URL').evaluate((field) => field === document.activeElement)).toBe(true);
    await page.keyboard.type('https://tolvex.app/wall.png');
    await page.keyboard.press('Enter');
    await picker.waitFor({ state: 'detached' });
    // The key stayed selected through the picker, and took the medium.
    expect(await keyEditor(page).getByRole('heading', { name: 'Button 1' }).count()).toBe(1);
    await keyEditor(page).getByText('Media selected').waitFor();
  });
});

describe('picking keeps the key selected', () => {
  it('through the background picker, the asset picker of a URL and the launch-command picker', async () => {
    const { table } = createLayoutTable({
      store: layoutStoreOf([
        savedLayout('main', 'Main', 3, 1, [
          button('Paint'),
          button('Docs', { type: 'open_url', url: 'https://tolvex.app/docs' }),
          button('Code', { type: 'launch_app', command: '', args: ['-n'] }),
        ]),
      ]),
      assets: [
        { id: 'wall.png', fileName: 'wall.png', folderPath: '', urlPath: '/media/wall.png', mimeType: 'image/png', sizeBytes: 64, modifiedMs: 1 },
      ],
    });
    const backend = createTableBackend(table);
    const { page } = await openKey(backend, 'Main', 'Paint');
    const selectedKey = () => keyEditor(page).locator('.key-editor__title').textContent();

    await keyEditor(page).getByRole('button', { name: 'Set Background' }).click();
    await keyEditor(page).getByRole('menuitem', { name: 'Media' }).click();
    const background = page.getByRole('dialog', { name: 'Button Background Media' });
    await background.getByPlaceholder('Search existing assets...').click();
    await background.getByRole('button', { name: 'Use Asset wall.png' }).click();
    await background.waitFor({ state: 'detached' });
    expect(await selectedKey()).toBe('Button 1');
    // A cancelled picker keeps it too, closed by a click on the overlay.
    await keyEditor(page).getByRole('button', { name: 'Set Background' }).click();
    await keyEditor(page).getByRole('menuitem', { name: 'Media' }).click();
    await page.mouse.click(4, 4);
    await background.waitFor({ state: 'detached' });
    expect(await selectedKey()).toBe('Button 1');

    await deck(page).getByRole('button', { name: 'Docs' }).click();
    await keyEditor(page).getByRole('tab', { name: 'Function' }).click();
    await keyEditor(page).getByRole('button', { name: 'Pick Asset' }).click();
    const urlPicker = page.getByRole('dialog', { name: 'Choose URL Or Asset' });
    await urlPicker.getByRole('button', { name: 'Use Asset wall.png' }).click();
    await urlPicker.waitFor({ state: 'detached' });
    expect(await selectedKey()).toBe('Button 2');
    expect(await keyEditor(page).getByLabel('URL', { exact: true }).inputValue()).toBe('http://127.0.0.1:3875/media/wall.png');

    await deck(page).getByRole('button', { name: 'Code' }).click();
    await keyEditor(page).getByRole('button', { name: 'Browse...' }).click();
    await waitFor(async () => (await keyEditor(page).getByLabel('Command / app path').inputValue()) === '/usr/bin/code', {
      message: 'the picked command',
    });
    expect(await selectedKey()).toBe('Button 3');
    expect(await keyEditor(page).getByLabel('Arguments (comma-separated)').inputValue()).toBe('-n');
  });
});

describe('nothing jumps', () => {
  it("keeps Home's token card in place when a copy line appears", async () => {
    const { page } = await session.openEditor(createTableBackend(createDesktopTable().table));
    await page.getByText(`Active token: ${TABLE_TOKEN}`).waitFor();
    const field = page.getByLabel('Custom token');
    await typefacesLoaded(page);
    const before = await box(field);
    await page.getByRole('button', { name: 'Copy LAN URL' }).click();
    await page.locator('.home-view .status-line').first().waitFor();
    expect(await box(field)).toEqual(before);
  });

  it("keeps Settings' cards in place when the update check reports", async () => {
    const { page } = await session.openEditor(createTableBackend(createDesktopTable().table), { view: 'Settings' });
    const clear = page.getByRole('button', { name: 'Clear Logs' });
    await page.getByText('Total entries: 3').waitFor();
    const before = await box(clear);
    await page.getByRole('button', { name: 'Check for Updates' }).click();
    await page.getByText('You are already on the latest version.').waitFor();
    expect(await box(clear)).toEqual(before);
  });
});

// A deck whose first key is a switch with five steps each side and whose third is a sequence of
// five: their key editors are far taller than the plain keys', the switch's the tallest.
const LONG_EDITOR_STORE = (() => {
  const steps = (type: string) => Array.from({ length: 5 }, (_, index) => ({ delayMs: index * 100, action: { type, ...(type === 'open_url' ? { url: 'https://tolvex.app' } : { delta: 10 }) } }));
  return layoutStoreOf([
    savedLayout('deck', 'Deck', 4, 2, [
      button('Switch', { type: 'multi_action_switch', onSteps: steps('open_url'), offSteps: steps('brightness_adjust'), initialStateOn: false }),
      button('Key 2'),
      button('Sequence', { type: 'multi_action', steps: steps('brightness_adjust') }),
      ...Array.from({ length: 5 }, (_, index) => button(`Key ${index + 4}`)),
    ]),
  ]);
})();

// The page scrolled to its end: far down a long key editor, at its last step.
const scrollToEnd = (page: Page) =>
  page.evaluate(() => {
    const scroller = document.scrollingElement!;
    scroller.scrollTop = scroller.scrollHeight - scroller.clientHeight;
    return scroller.scrollTop;
  });

// A real click in the middle of a deck key, as the pointer makes it.
async function clickKey(page: Page, name: string) {
  const key = await deck(page).getByRole('button', { name }).boundingBox();
  await page.mouse.click(key!.x + key!.width / 2, key!.y + key!.height / 2);
}

// Where an element stands in the window (not in the page).
const inWindow = (locator: Locator) =>
  locator.evaluate((element) => ({ top: element.getBoundingClientRect().top, bottom: element.getBoundingClientRect().bottom }));

describe('nothing moves under the pointer', () => {
  it('keeps the deck in place when the next key has a shorter editor, and lets the height go when the pointer leaves', async () => {
    const backend = createTableBackend(createLayoutTable({ store: LONG_EDITOR_STORE }).table);
    const { page, errors } = await openKey(backend, 'Deck', 'Switch');
    await keyEditor(page).getByRole('tab', { name: 'Function' }).click();
    await keyEditor(page).getByText('OFF Sequence', { exact: true }).waitFor();
    const longEditor = (await box(keyEditor(page))).height;
    // Scrolled a little, near the page's end.
    await page.evaluate(() => {
      const scroller = document.scrollingElement!;
      scroller.scrollTop = scroller.scrollHeight - scroller.clientHeight - 40;
    });
    const grid = deck(page);
    const deckTop = () => grid.evaluate((element) => element.getBoundingClientRect().top);
    const before = await deckTop();
    const next = await grid.getByRole('button', { name: 'Key 2' }).boundingBox();
    await page.mouse.click(next!.x + next!.width / 2, next!.y + next!.height / 2);
    await keyEditor(page).getByRole('heading', { name: 'Button 2' }).waitFor();
    // The shorter editor would have shortened the page by more than the room scrolled past.
    expect(longEditor - (await box(keyEditor(page))).height).toBeGreaterThan(100);
    expect(await deckTop()).toBe(before);
    expect(await grid.getByRole('button', { name: 'Key 2' }).getAttribute('class')).toContain('deck-preview__key--selected');

    await page.mouse.move(5, 5);
    await waitFor(() => page.locator('.layout-editor__workspace').evaluate((element) => getComputedStyle(element).minHeight === '0px'), {
      message: 'the height let go',
    });
    expect(errors).toEqual([]);
  });
});

describe("the selected key's editor is in view", () => {
  it('starts at its top after each selection made far down a long editor, and the deck stays where it was', async () => {
    const backend = createTableBackend(createLayoutTable({ store: LONG_EDITOR_STORE }).table);
    const { page, errors } = await openKey(backend, 'Deck', 'Switch');
    await page.setViewportSize({ width: 1120, height: 760 });
    await keyEditor(page).getByRole('tab', { name: 'Function' }).click();
    await keyEditor(page).getByText('OFF Sequence', { exact: true }).waitFor();
    const deckTop = () => deck(page).evaluate((element) => element.getBoundingClientRect().top);
    // A sequence (long, but shorter than the switch) and then a plain key, each chosen with the page
    // scrolled to the end of the editor before.
    for (const [key, heading] of [['Sequence', 'Button 3'], ['Key 2', 'Button 2']] as const) {
      expect(await scrollToEnd(page)).toBeGreaterThan(1000);
      await keyEditor(page).locator('.step-card').last().waitFor();
      expect((await inWindow(keyEditor(page).locator('.step-card').last())).bottom).toBeLessThanOrEqual(760);
      const before = await deckTop();
      await clickKey(page, key);
      await keyEditor(page).getByRole('heading', { name: heading }).waitFor();
      await picture(page, `editor-in-view-${key.toLowerCase().replace(' ', '-')}`);
      // The editor's heading and its tabs are in the window, the editor's top level with the deck's.
      const editor = await inWindow(keyEditor(page));
      const tab = await inWindow(keyEditor(page).getByRole('tab', { name: 'Function' }));
      expect(tab.top, key).toBeGreaterThanOrEqual(0);
      expect(tab.bottom, key).toBeLessThanOrEqual(760);
      expect(Math.abs(editor.top - (await inWindow(page.locator('.deck-preview'))).top), key).toBeLessThan(1);
      expect(await deckTop(), key).toBe(before);
    }
    expect(errors).toEqual([]);
  });

  it("leaves the page where it is when the editor's top is already in view", async () => {
    const backend = createTableBackend(createLayoutTable({ store: LONG_EDITOR_STORE }).table);
    const { page } = await openKey(backend, 'Deck', 'Key 2');
    const scrolled = await page.evaluate(() => {
      document.scrollingElement!.scrollTop = 120;
      return document.scrollingElement!.scrollTop;
    });
    await clickKey(page, 'Switch');
    await keyEditor(page).getByRole('heading', { name: 'Button 1' }).waitFor();
    expect(await page.evaluate(() => document.scrollingElement!.scrollTop)).toBe(scrolled);
  });
});

// The backgrounds of a menu's entries, by entry.
const entryBackgrounds = (page: Page) =>
  page.getByRole('menu').evaluate((menu) =>
    Object.fromEntries([...menu.querySelectorAll('[role="menuitem"]')].map((entry) => [entry.textContent, getComputedStyle(entry).backgroundColor])),
  );

// The entry with the focus has a background of its own; every other entry shares one.
async function expectHighlighted(page: Page, focused: string) {
  expect(await page.evaluate(() => document.activeElement?.textContent)).toBe(focused);
  const backgrounds = await entryBackgrounds(page);
  const others = Object.entries(backgrounds).filter(([label]) => label !== focused).map(([, colour]) => colour);
  expect(new Set(others).size, `${focused} among ${JSON.stringify(backgrounds)}`).toBe(1);
  expect(backgrounds[focused], `${focused} among ${JSON.stringify(backgrounds)}`).not.toBe(others[0]);
}

// The focus ring: an outline drawn in a colour that shows.
const ringOf = (locator: Locator) =>
  locator.evaluate((element) => {
    const style = getComputedStyle(element);
    return { focused: element === document.activeElement, outline: style.outlineStyle, colour: style.outlineColor, width: style.outlineWidth };
  });

describe('menus show their focus', () => {
  it.each(['light', 'dark'] as const)(
    'in the %s theme: opened by a click, the arrow keys and the pointer move one highlight; Escape leaves a ring on the button',
    async (theme) => {
      const backend = createTableBackend(createLayoutTable().table);
      const { page, errors } = await openKey(backend, 'Main', 'Key 1', theme);
      const options = page.getByRole('button', { name: 'Layout options' });
      const tooltip = page.locator('.menu-button__tooltip');
      // The page's own tooltip, once the pointer rests on the button; no engine's tooltip, which
      // could stay over the menu.
      expect(await options.getAttribute('title')).toBeNull();
      await options.hover();
      await tooltip.filter({ hasText: 'Layout options' }).waitFor();
      await options.click();
      expect(await tooltip.count()).toBe(0);
      // A press on the layout's options is outside the key editor: the key is no longer selected.
      expect(await deck(page).locator('[aria-selected="true"]').count()).toBe(0);
      // Opened by a click, the pointer alone moves the highlight, before any key is pressed.
      const first = await page.getByRole('menuitem', { name: 'Rename' }).boundingBox();
      await page.mouse.move(first!.x + 30, first!.y + first!.height / 2);
      await expectHighlighted(page, 'Rename');
      // Some engines leave the focus on the page after a click on a button: the keys still work.
      await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
      await page.keyboard.press('ArrowDown');
      await expectHighlighted(page, 'Rename');
      await page.keyboard.press('ArrowDown');
      await expectHighlighted(page, 'Change Grid Size');
      await picture(page, `menu-focused-${theme}`);
      // "Set As Active" is disabled (the open layout is the active one) and is passed over.
      await page.keyboard.press('ArrowDown');
      await expectHighlighted(page, 'Delete');
      await page.keyboard.press('ArrowDown');
      await expectHighlighted(page, 'Rename');
      await page.keyboard.press('End');
      await expectHighlighted(page, 'Delete');
      // The pointer takes the one highlight along.
      const entry = await page.getByRole('menuitem', { name: 'Change Grid Size' }).boundingBox();
      await page.mouse.move(entry!.x + 20, entry!.y + entry!.height / 2);
      await expectHighlighted(page, 'Change Grid Size');
      await page.keyboard.press('ArrowUp');
      await expectHighlighted(page, 'Rename');

      await page.keyboard.press('Escape');
      expect(await page.getByRole('menu').count()).toBe(0);
      expect(await ringOf(options)).toMatchObject({ focused: true, outline: 'solid', width: '2px' });
      expect((await ringOf(options)).colour).not.toMatch(/rgba\(.*, 0\)$/);
      await picture(page, `menu-escaped-${theme}`);

      // The key's background menu (the press on the options button cleared the selection), opened
      // by a click and driven by Up from no entry: the last.
      await clickKey(page, 'Key 1');
      const setBackground = keyEditor(page).getByRole('button', { name: 'Set Background' });
      await setBackground.click();
      await page.keyboard.press('ArrowUp');
      await expectHighlighted(page, 'Media');
      await page.keyboard.press('ArrowUp');
      await expectHighlighted(page, 'Color');
      await picture(page, `background-menu-focused-${theme}`, keyEditor(page));
      await page.keyboard.press('Escape');
      expect(await ringOf(setBackground)).toMatchObject({ focused: true, outline: 'solid' });
      expect(errors).toEqual([]);
    },
  );
});

describe('menus and dialogs stand opaque over the page', () => {
  it.each(['light', 'dark'] as const)('in the %s theme: a key\'s background menu and its media dialog', async (theme) => {
    const backend = createTableBackend(createLayoutTable().table);
    const { page, errors } = await openKey(backend, 'Main', 'Key 1', theme);
    // The menu drops over the key's caption and its alignment fields.
    await keyEditor(page).getByRole('button', { name: 'Set Background' }).click();
    const menu = keyEditor(page).getByRole('menu');
    expect(await showsThrough(menu)).toBe(false);
    await picture(page, `background-menu-over-fields-${theme}`, keyEditor(page));
    // The media dialog over the deck.
    await menu.getByRole('menuitem', { name: 'Media' }).click();
    const dialog = page.getByRole('dialog', { name: 'Button Background Media' });
    expect(await showsThrough(dialog)).toBe(false);
    await picture(page, `media-dialog-over-deck-${theme}`);
    expect(errors).toEqual([]);
  });
});

describe('a choice shows its whole text', () => {
  it("draws the switch's initial state whole on the closed select, and the select under it still chooses", async () => {
    const backend = createTableBackend(createLayoutTable({ store: LONG_EDITOR_STORE }).table);
    const { page } = await openKey(backend, 'Deck', 'Switch');
    await page.setViewportSize({ width: 1120, height: 760 });
    await keyEditor(page).getByRole('tab', { name: 'Function' }).click();
    const select = keyEditor(page).getByLabel('Initial switch state');
    await select.scrollIntoViewIfNeeded();
    const shown = () =>
      select.evaluate((element) => {
        const face = element.parentElement!.querySelector('.select-field__face')!;
        const box = element.getBoundingClientRect();
        const text = face.getBoundingClientRect();
        const middle = document.elementFromPoint(text.left + text.width / 2, text.top + text.height / 2);
        return {
          text: face.textContent,
          // Nothing of the text is cut: it lies inside its own box and the select's.
          cut: face.scrollWidth > face.clientWidth || face.scrollHeight > face.clientHeight,
          inside: text.left >= box.left && text.right <= box.right && text.top >= box.top && text.bottom <= box.bottom,
          // The pointer reaches the select through the text.
          hit: middle === element,
        };
      });
    expect(await shown()).toEqual({ text: 'Off (first press executes ON sequence)', cut: false, inside: true, hit: true });
    await picture(page, 'initial-switch-state', select.locator('..'));
    await select.selectOption('on');
    expect(await shown()).toEqual({ text: 'On (first press executes OFF sequence)', cut: false, inside: true, hit: true });
    await waitFor(() => pushes(backend).length > 0 && (lastPushedKey(backend).action as { initialStateOn: boolean }).initialStateOn, {
      message: 'the push of the state',
    });
  });
});

describe('menus close with Escape wherever the focus is', () => {
  it('the layout options after a press on a disabled entry, and the deck background menu with the focus on the page', async () => {
    const backend = createTableBackend(createLayoutTable().table);
    const { page, errors } = await openKey(backend, 'Main', 'Key 1');
    const options = page.getByRole('button', { name: 'Layout options' });
    await options.click();
    // "Set As Active" is disabled on the active layout: a press on it leaves the focus on the page.
    const disabled = page.getByRole('menuitem', { name: 'Set As Active' });
    expect(await disabled.isDisabled()).toBe(true);
    const entry = await disabled.boundingBox();
    await page.mouse.click(entry!.x + entry!.width / 2, entry!.y + entry!.height / 2);
    expect(await page.getByRole('menu').count()).toBe(1);
    expect(await page.evaluate(() => document.activeElement?.closest('[role="menu"]') ?? null)).toBeNull();
    await page.keyboard.press('Escape');
    expect(await page.getByRole('menu').count()).toBe(0);
    expect(await options.evaluate((element) => element === document.activeElement)).toBe(true);

    // The deck background's menu.
    const setBackground = page.locator('.layout-editor__visuals').getByRole('button', { name: 'Set Background' });
    await setBackground.click();
    await page.getByRole('menuitem', { name: 'Color' }).waitFor();
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await page.keyboard.press('Escape');
    expect(await page.getByRole('menu').count()).toBe(0);
    expect(await setBackground.evaluate((element) => element === document.activeElement)).toBe(true);
    expect(errors).toEqual([]);
  });
});

describe('nothing jumps on the phone', () => {
  it('keeps "Connect" in place when the token screen shows an error', async () => {
    const { page: editor } = await session.openEditor(createTableBackend(createDesktopTable().table));
    // A phone: a context of its own, without the desktop window's bridge.
    const phoneContext = await editor.context().browser()!.newContext({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
    try {
      const page = await phoneContext.newPage();
      await page.goto(session.server.baseUrl);
      const connect = page.getByRole('button', { name: 'Connect' });
      await page.getByLabel('Connection token').fill('ABC');
      await typefacesLoaded(page);
      const before = await box(connect);
      await connect.tap();
      await page.getByRole('alert').waitFor();
      expect(await box(connect)).toEqual(before);
      await picture(page, 'token-gate-error-phone');
    } finally {
      await phoneContext.close();
    }
  });
});

describe('the first "Show QR" press', () => {
  it('opens the dialog on a fresh start, pressed as soon as the button shows', async () => {
    // Each round is a fresh page: no module loaded yet, the generator not fetched.
    for (let round = 0; round < 4; round += 1) {
      const { page, errors } = await session.openEditor(createTableBackend(createDesktopTable().table));
      const show = page.getByRole('button', { name: 'Show QR: LAN' });
      await show.click();
      const dialog = page.getByRole('dialog', { name: 'LAN connection QR code' });
      await dialog.waitFor({ timeout: 5000 });
      expect(await dialog.locator('code').textContent()).toBe(`${TABLE_LAN_URL}/?token=${TABLE_TOKEN}`);
      await dialog.getByRole('img', { name: 'LAN tokenized connection QR' }).waitFor();
      expect(errors).toEqual([]);
    }
  });

  it('stays open when the press was a double click', async () => {
    const { page } = await session.openEditor(createTableBackend(createDesktopTable().table));
    await page.getByRole('button', { name: 'Show QR: Local' }).dblclick();
    const dialog = page.getByRole('dialog', { name: 'Local connection QR code' });
    await dialog.getByRole('img', { name: 'Local tokenized connection QR' }).waitFor();
    expect(await dialog.isVisible()).toBe(true);
    // A later click on the overlay still closes it.
    await page.mouse.click(4, 4);
    await dialog.waitFor({ state: 'detached' });
  });
});
