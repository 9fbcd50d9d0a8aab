// The Auto-switching subview's model: the smart-layout draft with its dirty flag, the changes the
// view makes to it, Save (then a fresh copy of the layout store, since the saved rules may have
// switched the active layout) and Reload. Nothing reaches the program before "Save".
import { useCallback, useRef, useState } from 'react';
import { failureText, invokeCommand } from '../../core/commands';
import {
  SMART_LAYOUT_RULE_MATCHER_MAX_LENGTH,
  SMART_LAYOUT_SOURCE_VARIABLE_LABEL,
  SMART_LAYOUT_TAB_URL_REGEX_MAX_LENGTH,
} from '../../core/constants';
import { toSafeDomId } from '../../core/presentation';
import {
  defaultSmartLayoutConfig,
  normalizeSmartLayoutConfig,
  normalizeSmartLayoutRule,
  smartLayoutChromeMatchModeForRule,
  smartLayoutMatcherPlaceholder,
  smartLayoutRuleSummary,
  smartLayoutSwitchTypeForRule,
} from '../../core/smartLayout';
import type { GridLayoutStore, SavedGridLayout, SmartLayoutConfig, SmartLayoutRule } from '../../core/types';
import { reloadGridStoreInto, type GridStoreCopy } from './gridStoreReload';
import { runLoad } from './runLoad';
import {
  addSmartLayoutRuleTo,
  freeLayoutIds,
  moveSmartLayoutRuleIn,
  removeSmartLayoutRule,
  replaceSmartLayoutRule,
  smartLayoutConfigToSave,
  type MoveDirection,
} from './smartLayoutDraft';

export const SMART_LAYOUT_LOAD_FAILED = 'Could not load smart layout settings.';
export const SMART_LAYOUT_SAVE_FAILED = 'Could not save smart layout settings.';
export const SMART_LAYOUT_SAVED = 'Smart layout rules saved.';

export type SmartLayoutConfigChange = (config: SmartLayoutConfig) => SmartLayoutConfig;
export type SmartLayoutRuleChange = (rule: SmartLayoutRule) => SmartLayoutRule;

// What the Auto-switching subview receives inside `layoutViewModel`.
export interface SmartLayoutViewModel {
  smartLayoutDraft: SmartLayoutConfig | null;
  isSmartLayoutDirty: boolean;
  isSavingSmartLayout: boolean;
  smartLayoutNotice: string;
  smartLayoutError: string;
  smartLayoutRules: SmartLayoutRule[];
  smartLayoutRulesWithIndex: Array<{ rule: SmartLayoutRule; index: number }>;
  canAddSmartLayoutRule: boolean;
  smartLayoutSaveDisabled: boolean;
  // The loaded store's layouts; empty before the store is loaded.
  layouts: SavedGridLayout[];
  updateSmartLayoutConfig(change: SmartLayoutConfigChange): void;
  addSmartLayoutRule(layoutId?: string): void;
  updateSmartLayoutRuleAt(position: number, change: SmartLayoutRuleChange): void;
  removeSmartLayoutRuleAt(position: number): void;
  moveSmartLayoutRule(position: number, direction: MoveDirection): void;
  saveSmartLayoutConfig(): Promise<void>;
  loadSmartLayoutConfig(): Promise<void>;
  // How the view reads and describes a rule.
  SMART_LAYOUT_RULE_MATCHER_MAX_LENGTH: number;
  SMART_LAYOUT_TAB_URL_REGEX_MAX_LENGTH: number;
  SMART_LAYOUT_SOURCE_VARIABLE_LABEL: typeof SMART_LAYOUT_SOURCE_VARIABLE_LABEL;
  smartLayoutRuleSummary: typeof smartLayoutRuleSummary;
  smartLayoutSwitchTypeForRule: typeof smartLayoutSwitchTypeForRule;
  smartLayoutChromeMatchModeForRule: typeof smartLayoutChromeMatchModeForRule;
  smartLayoutMatcherPlaceholder: typeof smartLayoutMatcherPlaceholder;
  toSafeDomId: typeof toSafeDomId;
  normalizeSmartLayoutRule: typeof normalizeSmartLayoutRule;
}

// The editor's copy of the layout store (useLayoutsModel): read for the rules' layouts, and read
// again from the program after a save.
interface LayoutStoreAccess extends GridStoreCopy {
  gridStore: GridLayoutStore | null;
}

export function useSmartLayoutModel(layoutStore: LayoutStoreAccess, markSynced: () => void) {
  const [smartLayoutDraft, setSmartLayoutDraft] = useState<SmartLayoutConfig | null>(null);
  const [isSmartLayoutDirty, setSmartLayoutDirty] = useState(false);
  const [isSavingSmartLayout, setSavingSmartLayout] = useState(false);
  const [smartLayoutNotice, setSmartLayoutNotice] = useState('');
  const [smartLayoutError, setSmartLayoutError] = useState('');

  // The latest draft, so that several changes of one user action (a drop's swaps) each see the
  // result of the one before; the revision tells a save whether the draft changed meanwhile.
  const draftRef = useRef<SmartLayoutConfig | null>(null);
  const revisionRef = useRef(0);
  const savingRef = useRef(false);
  const { gridStore, setGridStore, setSelectedLayoutId } = layoutStore;
  const gridStoreRef = useRef<GridLayoutStore | null>(gridStore);
  gridStoreRef.current = gridStore;

  const replaceDraft = useCallback((config: SmartLayoutConfig) => {
    draftRef.current = config;
    revisionRef.current += 1;
    setSmartLayoutDraft(config);
  }, []);

  const updateSmartLayoutConfig = useCallback(
    (change: SmartLayoutConfigChange) => {
      replaceDraft(change(normalizeSmartLayoutConfig(draftRef.current ?? defaultSmartLayoutConfig)));
      setSmartLayoutDirty(true);
      setSmartLayoutNotice('');
      setSmartLayoutError('');
    },
    [replaceDraft],
  );

  const addSmartLayoutRule = useCallback(
    (layoutId?: string) => {
      const current = normalizeSmartLayoutConfig(draftRef.current ?? defaultSmartLayoutConfig);
      const result = addSmartLayoutRuleTo(current, gridStoreRef.current?.layouts ?? [], layoutId);
      if ('error' in result) {
        setSmartLayoutError(result.error);
        setSmartLayoutNotice('');
        return;
      }
      updateSmartLayoutConfig(() => result.config);
    },
    [updateSmartLayoutConfig],
  );

  const updateSmartLayoutRuleAt = useCallback(
    (position: number, change: SmartLayoutRuleChange) =>
      updateSmartLayoutConfig((config) => replaceSmartLayoutRule(config, position, change)),
    [updateSmartLayoutConfig],
  );

  const removeSmartLayoutRuleAt = useCallback(
    (position: number) => updateSmartLayoutConfig((config) => removeSmartLayoutRule(config, position)),
    [updateSmartLayoutConfig],
  );

  const moveSmartLayoutRule = useCallback(
    (position: number, direction: MoveDirection) =>
      updateSmartLayoutConfig((config) => moveSmartLayoutRuleIn(config, position, direction)),
    [updateSmartLayoutConfig],
  );

  const loadSmartLayoutConfig = useCallback(
    () =>
      runLoad(() => invokeCommand('get_smart_layout_config'), {
        apply: (config) => {
          replaceDraft(normalizeSmartLayoutConfig(config));
          setSmartLayoutDirty(false);
        },
        setError: setSmartLayoutError,
        fixedText: SMART_LAYOUT_LOAD_FAILED,
      }),
    [replaceDraft],
  );

  const saveSmartLayoutConfig = useCallback(async () => {
    if (!gridStoreRef.current || savingRef.current) return;
    savingRef.current = true;
    setSavingSmartLayout(true);
    setSmartLayoutError('');
    setSmartLayoutNotice('');
    const revision = revisionRef.current;
    try {
      const saved = await invokeCommand('set_smart_layout_config', {
        config: smartLayoutConfigToSave(draftRef.current ?? defaultSmartLayoutConfig),
      });
      // A change made while the save was in flight (a drop) is kept, and stays to be saved.
      if (revisionRef.current === revision) {
        replaceDraft(normalizeSmartLayoutConfig(saved));
        setSmartLayoutDirty(false);
      }
      setSmartLayoutNotice(SMART_LAYOUT_SAVED);
      await reloadGridStoreInto({ setGridStore, setSelectedLayoutId });
      markSynced();
    } catch (error) {
      setSmartLayoutError(failureText(error, SMART_LAYOUT_SAVE_FAILED));
      setSmartLayoutNotice('');
    } finally {
      savingRef.current = false;
      setSavingSmartLayout(false);
    }
  }, [replaceDraft, setGridStore, setSelectedLayoutId, markSynced]);

  const smartLayoutRules = (smartLayoutDraft ?? defaultSmartLayoutConfig).rules;
  const layouts = gridStore?.layouts ?? [];
  const canAddSmartLayoutRule = gridStore !== null && freeLayoutIds(layouts, smartLayoutRules).length > 0;

  const smartLayoutViewModel: SmartLayoutViewModel = {
    smartLayoutDraft,
    isSmartLayoutDirty,
    isSavingSmartLayout,
    smartLayoutNotice,
    smartLayoutError,
    smartLayoutRules,
    smartLayoutRulesWithIndex: smartLayoutRules.map((rule, index) => ({ rule, index })),
    canAddSmartLayoutRule,
    smartLayoutSaveDisabled: isSavingSmartLayout || !isSmartLayoutDirty || gridStore === null,
    layouts,
    updateSmartLayoutConfig,
    addSmartLayoutRule,
    updateSmartLayoutRuleAt,
    removeSmartLayoutRuleAt,
    moveSmartLayoutRule,
    saveSmartLayoutConfig,
    loadSmartLayoutConfig,
    SMART_LAYOUT_RULE_MATCHER_MAX_LENGTH,
    SMART_LAYOUT_TAB_URL_REGEX_MAX_LENGTH,
    SMART_LAYOUT_SOURCE_VARIABLE_LABEL,
    smartLayoutRuleSummary,
    smartLayoutSwitchTypeForRule,
    smartLayoutChromeMatchModeForRule,
    smartLayoutMatcherPlaceholder,
    toSafeDomId,
    normalizeSmartLayoutRule,
  };

  return { loadSmartLayoutConfig, smartLayoutViewModel };
}
