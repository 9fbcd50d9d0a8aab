import { renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { createDesktopUiStore } from '../../core/desktopUiStore';
import { createDesktopTable } from '../../../test-support/desktopTable';
import { settle, fakeClockPerTest } from '../../../test-support/desktopShell';
import { installFakeBridge } from '../../../test-support/fakeBridge';
import { useDesktopModel, type DesktopModel } from './useDesktopModel';

fakeClockPerTest();

// What each of the four views and the variable dialog receive, by name.
const KEYS: Array<[keyof DesktopModel, string[]]> = [
  [
    'assetsViewProps',
    [
      'isLoadingAssets', 'isUploadingAssets', 'refreshAssets', 'assetSearchQuery', 'setAssetSearchQuery', 'assetTypeFilter',
      'setAssetTypeFilter', 'assetSortOrder', 'setAssetSortOrder', 'isAssetDragActive', 'handleAssetDragOver',
      'handleAssetDragLeave', 'handleAssetDrop', 'handleAssetFilesSelected', 'filteredAssets', 'mediaAssets',
      'localServerBase', 'removeMediaAsset', 'deletingAssetId', 'assetNotice', 'assetError',
    ],
  ],
  [
    'scriptsViewProps',
    [
      'scripts', 'selectedScriptId', 'selectScript', 'createScriptDraft', 'draftName', 'setDraftName', 'draftLanguage',
      'setDraftLanguage', 'draftCode', 'setDraftCode', 'saveScriptDraft', 'runScriptDraft', 'deleteScript', 'isSavingScript',
      'isRunningScript', 'deletingScriptId', 'scriptsNotice', 'scriptsError', 'scriptRunResult',
    ],
  ],
  [
    'variablesViewProps',
    [
      'isLoadingVariables', 'isSavingVariable', 'loadVariables', 'openCreateVariableModal', 'variablesTab', 'setVariablesTab',
      'systemVariables', 'userVariables', 'startVariableEdit', 'removeVariable', 'deletingVariableName', 'variablesNotice',
      'variablesError',
    ],
  ],
  [
    'variableModalProps',
    [
      'isOpen', 'isEditingVariable', 'editingVariableName', 'variableNameInput', 'setVariableNameInput', 'variableValueInput',
      'setVariableValueInput', 'saveVariable', 'variableSubmitDisabled', 'closeVariableModal', 'isSavingVariable',
      'variableDialogError',
    ],
  ],
  [
    'logsViewProps',
    [
      'actionLogs', 'isLoadingActionLogs', 'loadActionLogs', 'clearActionLogs', 'logsPage', 'logsTotalPages', 'logsTotalCount',
      'goToLogsPage', 'logsNotice', 'logsError',
    ],
  ],
];

describe('the props of the Assets, Scripts, Variables and Logs views', () => {
  it.each(KEYS)('%s has exactly its keys', async (key, names) => {
    installFakeBridge(createDesktopTable().table);
    const { result } = renderHook(() => useDesktopModel(createDesktopUiStore('light')));
    await settle();
    expect(Object.keys(result.current[key]).sort()).toEqual([...names].sort());
  });
});
