// The Auto-switching view in Chromium behind the stand-in bridge over a table that keeps the
// smart-layout configuration and applies it like the program: saving, a refused save, Reload, and
// reordering by drag and drop and from the keyboard. With TOLVEX_E2E_SCREENSHOTS set to a folder,
// pictures of the view with three rules of different sources are written there in both themes.
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { createSmartLayoutTable, smartLayoutRule as rule, type SmartLayoutTableOptions } from '../test-support/smartLayoutTable';
import { createTableBackend } from './harness/bridge';
import { useStandInEditor } from './harness/standInEditor';
import { waitFor } from './harness/wait';

const SCREENSHOT_DIR = process.env.TOLVEX_E2E_SCREENSHOTS;

const session = useStandInEditor();

async function openView(options: SmartLayoutTableOptions = {}, colorScheme: 'light' | 'dark' = 'light') {
  const { table, state } = createSmartLayoutTable(options);
  const { page, errors } = await session.openEditor(createTableBackend(table), { context: { colorScheme }, view: 'Auto Switching' });
  const view = page.getByRole('region', { name: 'Auto Switching' });
  await view.waitFor();
  return { page, view, state, errors };
}

const cards = (page: Page) => page.getByRole('region', { name: 'Auto Switching' }).getByRole('listitem');
const matchers = (page: Page) =>
  cards(page).evaluateAll((items) => items.map((item) => item.querySelector('.smart-rule__summary')?.textContent?.match(/"(.*)"/)?.[1]));

describe('the Auto-switching view with a table backend', () => {
  it('saves a Variable rule, and the re-read store shows the layout it chose', async () => {
    const { page, view, state, errors } = await openView({ userVariables: { LAMP: 'on', MODE: 'work' } });
    await view.getByText('Active: Main').waitFor();
    await view.getByRole('switch', { name: 'Enable auto switching rules' }).click();
    await view.getByRole('button', { name: 'Add Rule' }).click();
    const card = cards(page).first();
    await card.getByLabel('IF').selectOption('variable');
    await card.getByLabel('User Variable').selectOption('LAMP');
    await card.getByLabel('IS').fill('ON');
    await card.getByLabel('THEN').selectOption('Streaming');
    await card.getByText('When variable LAMP equals "ON"').waitFor();
    await view.getByRole('button', { name: 'Save' }).click();
    await view.getByText('Smart layout rules saved.').waitFor();
    await view.getByText('Active: Streaming').waitFor();
    await view.getByText('All rules saved').waitFor();
    expect(state.config.rules).toEqual([
      { ...rule(state.config.rules[0].id, 'streaming'), appMatcher: 'ON', matchType: 'equals', source: 'user_variable', userVariableName: 'LAMP' },
    ]);
    // The sidebar's runtime corner, back outside the subview, follows the fresh store.
    await page.getByRole('navigation', { name: 'Navigation' }).getByRole('button', { name: 'Home' }).click();
    await page.locator('.runtime-corner', { hasText: 'Active layout: Streaming' }).waitFor();
    expect(errors).toEqual([]);
  });

  it('saves a Chrome rule with a tab-URL pattern that the reported tab matches', async () => {
    const { page, view, state } = await openView();
    state.browserTab = { profileId: 'p-1', profileName: 'Work Profile', title: 'Guide', url: 'https://docs.example.org/guide' };
    await view.getByRole('switch', { name: 'Enable auto switching rules' }).click();
    await view.getByRole('button', { name: 'Add Rule' }).click();
    const card = cards(page).first();
    await card.getByLabel('IF').selectOption('chrome');
    await card.getByLabel('Match Mode').selectOption('Contains');
    await card.getByLabel('IS').fill('work');
    await card.getByLabel('Chrome Scope').selectOption('Profile + tab URL regex');
    expect(await card.getByLabel('Tab URL Regex').inputValue()).toBe('^https://');
    await card.getByLabel('Tab URL Regex').fill('^https://docs\\.example\\.org/');
    await card.getByLabel('THEN').selectOption('Streaming');
    await card.getByText('When Chrome profile contains "work" and tab URL matches regex').waitFor();
    await view.getByRole('button', { name: 'Save' }).click();
    await view.getByText('Active: Streaming').waitFor();
    expect(state.config.rules).toEqual([
      {
        ...rule(state.config.rules[0].id, 'streaming'),
        appMatcher: 'work',
        source: 'browser_profile_name',
        browserTabUrlRegex: '^https://docs\\.example\\.org/',
      },
    ]);
  });

  it('keeps a refused draft as typed and writes nothing; Reload then drops it', async () => {
    const saved = rule('kept', 'main', { appMatcher: 'code' });
    const { page, view, state } = await openView({ config: { version: 1, enabled: true, fallbackLayoutId: 'default', rules: [saved] } });
    await view.getByRole('button', { name: 'Add Rule' }).click();
    const added = cards(page).nth(1);
    await added.getByLabel('Match Mode').selectOption('Regex');
    await added.getByLabel('IS').fill('code(');
    await view.getByRole('button', { name: 'Save' }).click();
    await view.getByRole('alert').filter({ hasText: 'Could not save smart layout settings.' }).waitFor();
    expect(await view.getByText(/regex is invalid/).count()).toBe(0);
    expect(await matchers(page)).toEqual(['code', 'code(']);
    expect(await view.getByText('Pending unsaved changes').isVisible()).toBe(true);
    expect(state.saves).toBe(0);
    expect(state.config.rules).toEqual([saved]);

    await view.getByRole('button', { name: 'Reload' }).click();
    await view.getByText('All rules saved').waitFor();
    expect(await matchers(page)).toEqual(['code']);
    expect(await view.getByRole('alert').count()).toBe(0);
  });

  it('saves the order made by dragging a handle and with the arrow keys', async () => {
    const rules = [rule('a', 'main'), rule('b', 'streaming')];
    const { page, view, state } = await openView({ config: { version: 1, enabled: true, fallbackLayoutId: 'default', rules } });
    // Collapsed, both rules fit in the window, as a drag needs.
    for (const card of await cards(page).all()) await card.getByRole('button', { name: 'Collapse to summary' }).click();
    await cards(page).nth(0).getByRole('button', { name: 'Drag rule 1 to reorder' }).dragTo(cards(page).nth(1));
    await view.getByText('Rule moved to position 2.').waitFor();
    expect(await matchers(page)).toEqual(['b-matcher', 'a-matcher']);
    await view.getByRole('button', { name: 'Save' }).click();
    await view.getByText('Smart layout rules saved.').waitFor();
    expect(state.config.rules.map((saved) => saved.id)).toEqual(['b', 'a']);

    const handle = cards(page).nth(1).getByRole('button', { name: 'Drag rule 2 to reorder' });
    await handle.focus();
    await page.keyboard.press('ArrowUp');
    await view.getByText('Rule moved to position 1.').waitFor();
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Drag rule 1 to reorder');
    await view.getByRole('button', { name: 'Save' }).click();
    await waitFor(() => state.saves === 2, { message: 'the second save' });
    expect(state.config.rules.map((saved) => saved.id)).toEqual(['a', 'b']);
  });

  it.skipIf(!SCREENSHOT_DIR)('pictures of three rules of different sources in both themes', async () => {
    const rules = [
      rule('code', 'main', { appMatcher: '^code(?:\\.exe)?$' }),
      rule('docs', 'streaming', { source: 'browser_profile_name', appMatcher: 'Work', browserTabUrlRegex: '^https://docs\\.example\\.org/' }),
      rule('live', 'studio', { source: 'user_variable', userVariableName: 'ON_AIR', appMatcher: 'yes', matchType: 'equals', enabled: false }),
    ];
    for (const theme of ['light', 'dark'] as const) {
      const { page, view } = await openView(
        {
          config: { version: 1, enabled: true, fallbackLayoutId: 'default', rules },
          userVariables: { ON_AIR: 'no' },
          moreLayouts: [{ id: 'studio', name: 'Studio' }],
        },
        theme,
      );
      await cards(page).nth(2).waitFor();
      await view.getByRole('button', { name: 'Collapse to summary' }).first().click();
      await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
      await page.mouse.move(0, 0);
      await page.screenshot({ path: join(SCREENSHOT_DIR!, `auto-switching-${theme}.png`), animations: 'disabled' });
      await cards(page).nth(2).scrollIntoViewIfNeeded();
      await page.screenshot({ path: join(SCREENSHOT_DIR!, `auto-switching-${theme}-end.png`), animations: 'disabled' });
    }
  });
});
