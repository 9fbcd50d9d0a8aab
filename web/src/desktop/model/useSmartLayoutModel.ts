// PLUG-IN POINT of the Auto-switching subview: the smart-layout draft and its start-up load. The
// view adds the draft changes (add, duplicate, move, remove), Save and Reload here and hands them
// on inside `layoutViewModel`; a successful save calls `markSynced` and reloads the layout store
// (`loadGridStore` of useLayoutsModel).
import { useCallback, useState } from 'react';
import { invokeCommand } from '../../core/commands';
import { normalizeSmartLayoutConfig } from '../../core/smartLayout';
import type { SmartLayoutConfig } from '../../core/types';
import { runLoad } from './runLoad';

export const SMART_LAYOUT_LOAD_FAILED = 'Could not load smart layout settings.';

export function useSmartLayoutModel() {
  const [smartLayoutDraft, setSmartLayoutDraft] = useState<SmartLayoutConfig | null>(null);
  const [isSmartLayoutDirty, setSmartLayoutDirty] = useState(false);
  const [smartLayoutNotice, setSmartLayoutNotice] = useState('');
  const [smartLayoutError, setSmartLayoutError] = useState('');

  const loadSmartLayoutConfig = useCallback(
    () =>
      runLoad(() => invokeCommand('get_smart_layout_config'), {
        apply: (config) => {
          setSmartLayoutDraft(normalizeSmartLayoutConfig(config));
          setSmartLayoutDirty(false);
        },
        setError: setSmartLayoutError,
        fixedText: SMART_LAYOUT_LOAD_FAILED,
      }),
    [],
  );

  return {
    smartLayoutDraft,
    setSmartLayoutDraft,
    isSmartLayoutDirty,
    setSmartLayoutDirty,
    smartLayoutNotice,
    setSmartLayoutNotice,
    smartLayoutError,
    setSmartLayoutError,
    loadSmartLayoutConfig,
  };
}
