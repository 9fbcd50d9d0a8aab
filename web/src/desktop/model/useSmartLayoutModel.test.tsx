import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { createDesktopUiStore } from '../../core/desktopUiStore';
import type { CommandTable } from '../../../test-support/commandTable';
import { failWith } from '../../../test-support/desktopTable';
import { elapse, settle, fakeClockPerTest } from '../../../test-support/desktopShell';
import { installFakeBridge } from '../../../test-support/fakeBridge';
import { createSmartLayoutTable } from '../../../test-support/smartLayoutTable';
import { useDesktopModel } from './useDesktopModel';

fakeClockPerTest();

const LAMP_RULE = {
  id: 'lamp',
  appMatcher: 'on',
  layoutId: 'streaming',
  browserTabUrlRegex: '',
  userVariableName: 'LAMP',
  enabled: true,
  matchType: 'equals' as const,
  source: 'user_variable',
};

async function renderModel(options: Parameters<typeof createSmartLayoutTable>[0] = {}, overrides: CommandTable = {}) {
  const { table, state } = createSmartLayoutTable({ ...options, overrides });
  const bridge = installFakeBridge(table);
  const hook = renderHook(() => useDesktopModel(createDesktopUiStore('light')));
  await settle();
  const model = () => hook.result.current.layoutViewModel;
  const count = (name: string) => bridge.calls.filter((call) => call.name === name).length;
  return { ...hook, model, state, bridge, table, count };
}

describe('the smart-layout draft', () => {
  it('is marked dirty by every change and clean again by a load or a successful save', async () => {
    const { model } = await renderModel({ config: { version: 1, enabled: false, fallbackLayoutId: 'default', rules: [LAMP_RULE] } });
    expect(model().isSmartLayoutDirty).toBe(false);
    expect(model().smartLayoutSaveDisabled).toBe(true);
    const changes: Array<[string, () => void]> = [
      ['the engine switch', () => model().updateSmartLayoutConfig((config) => ({ ...config, enabled: true }))],
      ['a rule edit', () => model().updateSmartLayoutRuleAt(0, (rule) => ({ ...rule, appMatcher: 'off' }))],
      ['a move past the end', () => model().moveSmartLayoutRule(0, 'up')],
      ['a removal', () => model().removeSmartLayoutRuleAt(0)],
      ['an added rule', () => model().addSmartLayoutRule()],
    ];
    for (const [what, change] of changes) {
      await act(() => model().loadSmartLayoutConfig());
      expect(model().isSmartLayoutDirty, what).toBe(false);
      act(change);
      expect(model().isSmartLayoutDirty, what).toBe(true);
      expect(model().smartLayoutSaveDisabled, what).toBe(false);
    }
    await act(() => model().saveSmartLayoutConfig());
    expect(model().isSmartLayoutDirty).toBe(false);
    expect(model().smartLayoutNotice).toBe('Smart layout rules saved.');
  });

  it('composes the changes of one action, each seeing the one before', async () => {
    const rules = ['a', 'b', 'c'].map((id, index) => ({ ...LAMP_RULE, id, layoutId: ['main', 'streaming', 'x'][index] }));
    const { model } = await renderModel({ config: { version: 1, enabled: true, fallbackLayoutId: 'default', rules } });
    act(() => {
      model().moveSmartLayoutRule(0, 'down');
      model().moveSmartLayoutRule(1, 'down');
    });
    expect(model().smartLayoutRules.map((rule) => rule.id)).toEqual(['b', 'c', 'a']);
    expect(model().smartLayoutRulesWithIndex.map(({ rule, index }) => `${index}:${rule.id}`)).toEqual(['0:b', '1:c', '2:a']);
  });

  it('allows one rule per layout and says why adding is refused', async () => {
    const { model } = await renderModel();
    expect(model().canAddSmartLayoutRule).toBe(true);
    act(() => model().addSmartLayoutRule('streaming'));
    act(() => model().addSmartLayoutRule('streaming'));
    expect(model().smartLayoutError).toBe('Only one smart layout rule is allowed per layout.');
    act(() => model().addSmartLayoutRule());
    expect(model().smartLayoutError).toBe('');
    expect(model().smartLayoutRules.map((rule) => rule.layoutId)).toEqual(['streaming', 'main']);
    expect(model().canAddSmartLayoutRule).toBe(false);
    act(() => model().addSmartLayoutRule());
    expect(model().smartLayoutError).toBe('All layouts already have an auto-switch rule.');
    expect(model().smartLayoutRules).toHaveLength(2);
  });

  it('saves the filtered draft, then re-reads the layout store the rules switched', async () => {
    const { model, state, bridge, count, result } = await renderModel({ userVariables: { LAMP: 'ON' } });
    expect(model().activeLayoutName).toBe('Main');
    act(() => result.current.sidebarModel.openAutoSwitchingFromSidebar());
    await settle();
    act(() => {
      model().addSmartLayoutRule('streaming');
      model().addSmartLayoutRule('main');
      model().updateSmartLayoutConfig((config) => ({ ...config, enabled: true, fallbackLayoutId: 'main' }));
      model().updateSmartLayoutRuleAt(0, (rule) => ({ ...rule, source: 'user_variable', userVariableName: 'lamp', appMatcher: ' on ' }));
    });
    const before = result.current.homeViewProps.lastSynced.lastSyncedAt();
    await elapse(1000);
    await act(() => model().saveSmartLayoutConfig());

    const sent = bridge.calls.filter((call) => call.name === 'set_smart_layout_config').map((call) => call.args.config);
    // The rule without a matcher stays behind; the fallback is always the default layout.
    expect(sent).toEqual([
      {
        version: 1,
        enabled: true,
        fallbackLayoutId: 'default',
        rules: [
          {
            id: expect.any(String),
            appMatcher: 'on',
            layoutId: 'streaming',
            enabled: true,
            matchType: 'equals',
            source: 'user_variable',
            browserTabUrlRegex: '',
            userVariableName: 'LAMP',
          },
        ],
      },
    ]);
    expect(bridge.calls.at(-1)?.name).toBe('get_grid_layouts');
    expect(count('get_grid_layouts')).toBe(2);
    expect(state.store.activeLayoutId).toBe('streaming');
    expect(model().activeLayoutName).toBe('Streaming');
    // The draft is the program's reply: the unsaved rule is gone.
    expect(model().smartLayoutDraft).toEqual(state.config);
    expect(model().smartLayoutRules).toHaveLength(1);
    // The fresh store does not take the user out of the subview.
    expect(model().layoutSubview).toBe('auto_switching');
    expect(result.current.homeViewProps.lastSynced.lastSyncedAt()).not.toBe(before);
  });

  it('keeps the draft as typed when the program refuses it, without its text and without re-reading the store', async () => {
    const { model, state, count } = await renderModel();
    act(() => {
      model().addSmartLayoutRule();
      model().updateSmartLayoutRuleAt(0, (rule) => ({ ...rule, matchType: 'contains', appMatcher: 'code(' }));
    });
    const typed = model().smartLayoutDraft;
    await act(() => model().saveSmartLayoutConfig());
    expect(model().smartLayoutError).toBe('Could not save smart layout settings.');
    expect(model().smartLayoutNotice).toBe('');
    expect(model().smartLayoutDraft).toBe(typed);
    expect(model().isSmartLayoutDirty).toBe(true);
    expect(model().isSavingSmartLayout).toBe(false);
    expect(state.saves).toBe(0);
    expect(count('get_grid_layouts')).toBe(1);
  });

  it('keeps the saved draft clean when only the re-read of the store fails', async () => {
    const { model, table } = await renderModel();
    act(() => {
      model().addSmartLayoutRule();
      model().updateSmartLayoutRuleAt(0, (rule) => ({ ...rule, appMatcher: 'unknown' }));
    });
    table.get_grid_layouts = failWith('layout store is locked');
    await act(() => model().saveSmartLayoutConfig());
    expect(model().isSmartLayoutDirty).toBe(false);
    expect(model().smartLayoutRules.map((rule) => rule.appMatcher)).toEqual(['unknown']);
    expect(model().smartLayoutError).toBe('Could not save smart layout settings.');
    expect(model().smartLayoutNotice).toBe('');
    expect(model().activeLayoutName).toBe('Main');
  });

  it('keeps a change made while the save was in flight, still to be saved', async () => {
    let release: () => void = () => undefined;
    const { model, state, table } = await renderModel();
    const answer = table.set_smart_layout_config as (args: Record<string, unknown>) => unknown;
    table.set_smart_layout_config = (args) => new Promise((resolve) => (release = () => resolve(answer(args))));
    act(() => {
      model().addSmartLayoutRule('main');
      model().addSmartLayoutRule('streaming');
      model().updateSmartLayoutRuleAt(0, (rule) => ({ ...rule, appMatcher: 'first' }));
      model().updateSmartLayoutRuleAt(1, (rule) => ({ ...rule, appMatcher: 'second' }));
    });
    let saving: Promise<void> = Promise.resolve();
    act(() => {
      saving = model().saveSmartLayoutConfig();
    });
    await settle();
    expect(model().isSavingSmartLayout).toBe(true);
    expect(model().smartLayoutSaveDisabled).toBe(true);
    act(() => model().moveSmartLayoutRule(0, 'down'));
    release();
    await act(() => saving);
    expect(state.config.rules.map((rule) => rule.appMatcher)).toEqual(['first', 'second']);
    expect(model().smartLayoutRules.map((rule) => rule.appMatcher)).toEqual(['second', 'first']);
    expect(model().isSmartLayoutDirty).toBe(true);
    expect(model().smartLayoutNotice).toBe('Smart layout rules saved.');
  });

  it('reloads: unsaved changes are dropped and the error line clears, while the notice stays', async () => {
    const { model, table } = await renderModel({ config: { version: 1, enabled: true, fallbackLayoutId: 'default', rules: [LAMP_RULE] } });
    act(() => model().addSmartLayoutRule());
    expect(model().smartLayoutRules).toHaveLength(2);
    await act(() => model().loadSmartLayoutConfig());
    expect(model().smartLayoutRules.map((rule) => rule.id)).toEqual(['lamp']);
    expect(model().isSmartLayoutDirty).toBe(false);

    act(() => model().updateSmartLayoutRuleAt(0, (rule) => ({ ...rule, appMatcher: 'off' })));
    await act(() => model().saveSmartLayoutConfig());
    table.get_smart_layout_config = failWith('config is unreadable');
    const kept = model().smartLayoutDraft;
    await act(() => model().loadSmartLayoutConfig());
    expect(model().smartLayoutError).toBe('Could not load smart layout settings.');
    expect(model().smartLayoutDraft).toBe(kept);

    table.get_smart_layout_config = { version: 1, enabled: true, fallbackLayoutId: 'main', rules: [LAMP_RULE] };
    await act(() => model().loadSmartLayoutConfig());
    expect(model().smartLayoutError).toBe('');
    expect(model().smartLayoutNotice).toBe('Smart layout rules saved.');
    expect(model().smartLayoutDraft).toEqual({ version: 1, enabled: true, fallbackLayoutId: 'default', rules: [LAMP_RULE] });
  });

  it('cannot add or save before the layout store has loaded', async () => {
    const { model, count } = await renderModel({}, { get_grid_layouts: failWith('unreadable') });
    expect(model().layouts).toEqual([]);
    expect(model().canAddSmartLayoutRule).toBe(false);
    act(() => model().updateSmartLayoutConfig((config) => ({ ...config, enabled: true })));
    expect(model().smartLayoutSaveDisabled).toBe(true);
    await act(() => model().saveSmartLayoutConfig());
    expect(count('set_smart_layout_config')).toBe(0);
  });
});
