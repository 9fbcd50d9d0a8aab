// PLUG-IN POINT of the Layouts view, its button editor and its Auto-switching subview.
//
// The editor's copy of the layout store and everything the Layouts view does with it, one concern
// per hook, in this order: what is open and selected (useLayoutSelection), the copy and its edits
// (useLayoutEdits), the push that sends it (useGridPush) and the create dialog
// (useCreateLayoutDialog). This hook wires them together and hands out their keys. The
// Auto-switching draft (useSmartLayoutModel) joins `layoutViewModel` in useDesktopModel.
import type { DesktopView } from '../../core/desktopUiStore';
import type {
  EditorTrigger,
  GridAction,
  GridActionStep,
  GridButton,
  GridLayoutStore,
  GridLayoutStyle,
  MediaAssetInfo,
  SavedGridLayout,
  SmartLayoutConfig,
  UserScript,
} from '../../core/types';
import type { LayoutSubview } from './gridPush';
import type { ActionAddress, StepListKey } from './layoutEdits';
import type { AssetUrlPickerTarget } from './useAssetUrlPicker';
import { useCreateLayoutDialog } from './useCreateLayoutDialog';
import { useGridPush } from './useGridPush';
import { useGridCopy, useLayoutEdits } from './useLayoutEdits';
import { activeLayoutNameOf, useLayoutSelection, type EditorPanel } from './useLayoutSelection';
import type { SmartLayoutViewModel } from './useSmartLayoutModel';

export type { LayoutSubview } from './gridPush';
export { LAYOUT_NAME_MAX_LENGTH } from './layoutEdits';
export type { CreateLayoutModalProps } from './useCreateLayoutDialog';
export { LAYOUTS_LOAD_FAILED } from './useGridPush';
export { APP_PICKER_FAILED, openUrlAddress } from './useLayoutEdits';
export { activeLayoutNameOf, NO_ACTIVE_LAYOUT, selectedLayoutOf, type EditorPanel } from './useLayoutSelection';

export interface LayoutsModelOptions {
  // The view shown: leaving only has to flush from the Layouts view.
  activeView?: DesktopView;
  markSynced?(): void;
  // The local server's port, for the absolute address of an open-URL asset.
  serverPort?: number | null;
}

const noop = () => undefined;

export function useLayoutsModel(options: LayoutsModelOptions = {}) {
  const { activeView = 'layouts', markSynced = noop, serverPort = null } = options;
  const copy = useGridCopy();
  const selection = useLayoutSelection(copy.gridStore);
  const edits = useLayoutEdits(copy, selection, serverPort);
  const push = useGridPush(copy, selection, { activeView, markSynced });
  const createDialog = useCreateLayoutDialog(copy, selection);

  const layoutEditorProps: LayoutEditorModel = {
    ...edits,
    selectedLayoutId: selection.selectedLayoutId,
    isGridDirty: copy.isGridDirty,
    isSavingGrid: push.isSavingGrid,
    hasRefusedChanges: push.hasRefusedChanges,
    selectedGridIndex: selection.selectedGridIndex,
    editorTrigger: selection.editorTrigger,
    activeEditorPanel: selection.activeEditorPanel,
    openLayoutEditor: selection.openLayoutEditor,
    markLayoutActive: push.markLayoutActive,
    setSelectedGridIndex: selection.setSelectedGridIndex,
    setEditorTrigger: selection.setEditorTrigger,
    setActiveEditorPanel: selection.setActiveEditorPanel,
  };

  return {
    gridStore: copy.gridStore,
    setGridStore: copy.replaceCopy,
    selectedLayoutId: selection.selectedLayoutId,
    setSelectedLayoutId: selection.setSelectedLayoutId,
    selectedLayout: selection.selectedLayout,
    layoutSubview: selection.layoutSubview,
    setLayoutSubview: selection.setLayoutSubview,
    isLayoutEditMode: selection.isLayoutEditMode,
    setLayoutEditMode: selection.setLayoutEditMode,
    gridNotice: copy.gridNotice,
    setGridNotice: copy.setGridNotice,
    gridError: copy.gridError,
    setGridError: copy.setGridError,
    activeLayoutName: activeLayoutNameOf(copy.gridStore),
    loadGridStore: push.loadGridStore,
    flushPendingGridChanges: push.flushPendingGridChanges,
    requestLayoutSubview: push.requestLayoutSubview,
    openCreateLayoutModal: createDialog.openCreateLayoutModal,
    createLayoutModalProps: createDialog.createLayoutModalProps,
    layoutEditorProps,
  };
}

// The layout editor's and the key editor's part of `layoutViewModel`.
export interface LayoutEditorModel {
  selectedLayoutId: string;
  isGridDirty: boolean;
  isSavingGrid: boolean;
  // The copy holds changes that the program refused: they are not saved.
  hasRefusedChanges: boolean;
  selectedGridIndex: number | null;
  editorTrigger: EditorTrigger;
  activeEditorPanel: EditorPanel;
  // Where the action shown in the Function tab lives, while a key is selected.
  selectedActionAddress: ActionAddress | null;
  updateGridStore(change: (store: GridLayoutStore) => GridLayoutStore): void;
  updateSelectedLayout(change: (layout: SavedGridLayout['layout']) => SavedGridLayout['layout']): void;
  updateSelectedLayoutDimensions(columns: number, rows: number): void;
  openLayoutEditor(id: string): void;
  markLayoutActive(id: string): Promise<void>;
  deleteSelectedLayout(): void;
  setSelectedGridIndex(index: number | null): void;
  setEditorTrigger(trigger: EditorTrigger): void;
  setActiveEditorPanel(panel: EditorPanel): void;
  // Addressed edits, for results that arrive after the selection moved on.
  patchButtonAt(layoutId: string, index: number, change: (button: GridButton) => GridButton): void;
  patchLayoutStyle(layoutId: string, change: (style: GridLayoutStyle) => GridLayoutStyle): void;
  patchActionAt(address: ActionAddress, change: (action: GridAction) => GridAction): void;
  patchSelectedButton(change: (button: GridButton) => GridButton): void;
  patchSelectedTriggerAction(change: (action: GridAction) => GridAction): void;
  patchSelectedMultiActionSteps(change: (steps: GridActionStep[]) => GridActionStep[]): void;
  patchSelectedSwitchSteps(list: Exclude<StepListKey, 'steps'>, change: (steps: GridActionStep[]) => GridActionStep[]): void;
  pickLaunchCommandPath(): Promise<string | null>;
  toOpenUrlAddress(url: string): string;
}

// Given to the key editor by the desktop model from the other concerns.
export interface KeyEditorSupport {
  scripts: UserScript[];
  isUploadingAssets: boolean;
  uploadAssetForUrlField(files: readonly File[], receiver: (urlPath: string) => void): void;
}

// What the Layouts view, its button editor and its Auto-switching subview receive. The operations
// of those views join here as they are built; the Auto-switching subview's in SmartLayoutViewModel.
export interface LayoutViewModel extends LayoutEditorModel, KeyEditorSupport, SmartLayoutViewModel {
  gridStore: GridLayoutStore | null;
  selectedLayout: SavedGridLayout | null;
  layoutSubview: LayoutSubview;
  isLayoutEditMode: boolean;
  gridNotice: string;
  gridError: string;
  activeLayoutName: string;
  localServerBase: string;
  running: boolean;
  clientCount: number;
  loadGridStore(): Promise<void>;
  flushPendingGridChanges(): Promise<boolean>;
  requestLayoutSubview(subview: LayoutSubview): Promise<void>;
  openCreateLayoutModal(proposedName?: string): void;
  openAssetUrlPicker(target: AssetUrlPickerTarget): void;
  requestScriptsView(): void;
  // The Auto-switching subview's draft.
  smartLayoutDraft: SmartLayoutConfig | null;
  isSmartLayoutDirty: boolean;
  smartLayoutNotice: string;
  smartLayoutError: string;
  loadSmartLayoutConfig(): Promise<void>;
  // Read by the key editor (variables, media) and the rules (variables).
  userVariableNames: string[];
  mediaAssets: MediaAssetInfo[];
}
