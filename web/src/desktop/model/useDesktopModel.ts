// The desktop editor's one model: every view's state, the start-up loads, the timers and the
// operations, handed to each part of the shell as its own object. Each concern lives in its own
// sub-hook beside this file; this file only wires them together and keeps the model's keys.
//
// Plug-in points for the views built separately: useLayoutsModel (Layouts, the button editor and
// the create dialog), useSmartLayoutModel (Auto-switching), useAssetsModel (Assets),
// useAssetUrlPicker (the asset picker dialog), useScriptsModel (Scripts), useVariablesModel
// (Variables and its dialog) and useActionLogs (Logs).
import { useCallback, useMemo } from 'react';
import { desktopUiStore, type DesktopUiStore, type DesktopView } from '../../core/desktopUiStore';
import { formatAssetBytes } from '../../core/presentation';
import type { ActionLogStats, ServerInfo } from '../../core/types';
import { useDesktopUi } from '../useDesktopUi';
import { useActionLogs, type LogsViewProps } from './useActionLogs';
import { useAppVersion } from './useAppVersion';
import { useAssetsModel, type AssetsViewProps } from './useAssetsModel';
import { useAssetUrlPicker, type AssetUrlPickerModalProps } from './useAssetUrlPicker';
import { useCopyToClipboard, type CopyLabel } from './useCopyToClipboard';
import { useGridStoreReload } from './gridStoreReload';
import { useLastSynced, type LastSynced } from './useLastSynced';
import {
  useLayoutsModel,
  type CreateLayoutModalProps,
  type LayoutSubview,
  type LayoutViewModel,
} from './useLayoutsModel';
import { useNavigation } from './useNavigation';
import { useQuietState } from './useQuietState';
import { useQrCode, type QrTarget } from './useQrCode';
import { useScriptsModel, type ScriptsViewProps } from './useScriptsModel';
import { useServerStatus } from './useServerStatus';
import { useSmartLayoutModel } from './useSmartLayoutModel';
import { useStartupLoads } from './useStartupLoads';
import { useStartupPreference } from './useStartupPreference';
import { useTheme } from './useTheme';
import { useTokenCard } from './useTokenCard';
import { useUrlFieldUpload } from './useUrlFieldUpload';
import { useUpdateCheck } from './useUpdateCheck';
import { useVariablesModel, type VariableModalProps, type VariablesViewProps } from './useVariablesModel';

export interface SidebarModel {
  activeView: DesktopView;
  layoutSubview: LayoutSubview;
  requestViewChange(view: DesktopView): Promise<void>;
  openLayoutsManageFromSidebar(): void;
  openAutoSwitchingFromSidebar(): void;
  toggleThemeMode(): void;
  themeActionLabel: string;
  showSidebarRuntime: boolean;
  running: boolean;
  clientCount: number;
  activeLayoutName: string;
}

export interface HomeViewProps {
  apiBase: string;
  serverInfo: ServerInfo | null;
  // When the page last got fresh data; the view reads its text with useLastSyncedAt.
  lastSynced: LastSynced;
  homeNotice: string;
  homeError: string;
  customToken: string;
  setCustomToken(text: string): void;
  handleTokenAction(): Promise<void>;
  // Enter in the token field: saves the typed token when it differs from the active one.
  submitCustomToken(): Promise<void>;
  tokenActionDisabled: boolean;
  tokenActionLabel: string;
  tokenNotice: string;
  tokenError: string;
  openQr(label: string, url: string): Promise<void>;
  copyToClipboard(label: CopyLabel, value: string): Promise<void>;
}

export interface SettingsViewProps {
  appVersion: string;
  serverInfo: ServerInfo | null;
  lastSynced: LastSynced;
  refreshStatus(showLoading?: boolean): Promise<void>;
  loading: boolean;
  running: boolean;
  autostartEnabled: boolean;
  isUpdatingStartup: boolean;
  toggleAutostart(wanted: boolean): Promise<void>;
  checkForUpdatesManually(): Promise<void>;
  isCheckingForUpdate: boolean;
  updateNotice: string;
  updateError: string;
  actionLogStats: ActionLogStats | null;
  clearActionLogs(): Promise<void>;
  isClearingActionLogs: boolean;
  logsNotice: string;
  logsError: string;
  formatAssetBytes(bytes: number): string;
}

export interface AlertModel {
  hasErrors: boolean;
  serverError: string;
  refreshError: string;
  startupError: string;
}

export interface QrModalProps {
  target: QrTarget | null;
  isCreatingQr: boolean;
  qrImageDataUrl: string;
  qrError: string;
  closeQr(): void;
}

export interface DesktopModel {
  activeView: DesktopView;
  sidebarModel: SidebarModel;
  homeViewProps: HomeViewProps;
  settingsViewProps: SettingsViewProps;
  alertModel: AlertModel;
  qrModalProps: QrModalProps;
  layoutViewModel: LayoutViewModel;
  assetsViewProps: AssetsViewProps;
  scriptsViewProps: ScriptsViewProps;
  variablesViewProps: VariablesViewProps;
  logsViewProps: LogsViewProps;
  createLayoutModalProps: CreateLayoutModalProps;
  variableModalProps: VariableModalProps;
  assetUrlPickerModalProps: AssetUrlPickerModalProps;
}

export function useDesktopModel(store: DesktopUiStore = desktopUiStore): DesktopModel {
  const activeView = useDesktopUi((state) => state.activeView, store);
  const theme = useTheme(store);
  const lastSynced = useLastSynced();
  const { markSynced } = lastSynced;

  // The server info is written by the status refresh and by the token card's replies.
  const [serverInfo, setServerInfo] = useQuietState<ServerInfo | null>(null);
  const token = useTokenCard({ serverInfo, setServerInfo, markSynced });
  const status = useServerStatus({ setServerInfo, onServerInfo: token.adoptServerToken, markSynced });
  const localServerBase = typeof serverInfo?.localUrl === 'string' ? serverInfo.localUrl : '';

  const copy = useCopyToClipboard();
  const qr = useQrCode(token.qrToken);
  const version = useAppVersion();
  const startup = useStartupPreference();
  const updates = useUpdateCheck();
  const logs = useActionLogs(activeView);

  const layouts = useLayoutsModel({
    activeView,
    markSynced,
    serverPort: typeof serverInfo?.port === 'number' ? serverInfo.port : null,
  });
  const smartLayout = useSmartLayoutModel(layouts, markSynced);
  // Deleting an asset or a script has the layout store re-read.
  const reloadGridStore = useGridStoreReload(layouts);
  const assets = useAssetsModel(localServerBase, reloadGridStore);
  const scripts = useScriptsModel(reloadGridStore);
  const variables = useVariablesModel(activeView);
  const urlUpload = useUrlFieldUpload(assets);

  const navigation = useNavigation({
    store,
    flushPendingGridChanges: layouts.flushPendingGridChanges,
    setLayoutSubview: layouts.setLayoutSubview,
    setLayoutEditMode: layouts.setLayoutEditMode,
    requestLayoutSubview: layouts.requestLayoutSubview,
  });
  const { requestViewChange } = navigation;

  const { setAssetError } = assets;
  const clearAssetError = useCallback(() => setAssetError(''), [setAssetError]);
  const picker = useAssetUrlPicker({
    mediaAssets: assets.mediaAssets,
    localServerBase,
    isUploadingAssets: assets.isUploadingAssets,
    assetError: assets.assetsViewProps.assetError,
    clearAssetError,
    showAssetsView: () => void requestViewChange('assets'),
    uploadForPicker: (file) => urlUpload.uploadFiles([file]),
  });

  useStartupLoads([
    () => status.refreshStatus(true),
    layouts.loadGridStore,
    assets.loadMediaAssets,
    scripts.loadScripts,
    startup.loadStartupPreference,
    () => variables.loadVariables(true),
    smartLayout.loadSmartLayoutConfig,
    logs.loadFirstLogsPage,
    logs.loadActionLogStats,
    version.loadAppVersion,
  ]);

  const hasErrors = status.serverError !== '' || status.refreshError !== '' || startup.startupError !== '';

  // The sidebar, the alert section and the key editor's "Manage Scripts" get the same objects and
  // functions while nothing of theirs changes, so a keystroke elsewhere does not draw them again.
  const { layoutSubview, activeLayoutName } = layouts;
  const { openLayoutsManageFromSidebar, openAutoSwitchingFromSidebar } = navigation;
  const { toggleThemeMode, themeActionLabel } = theme;
  const { running, clientCount, serverError, refreshError } = status;
  const { startupError } = startup;
  const sidebarModel = useMemo<SidebarModel>(
    () => ({
      activeView,
      layoutSubview,
      requestViewChange,
      openLayoutsManageFromSidebar,
      openAutoSwitchingFromSidebar,
      toggleThemeMode,
      themeActionLabel,
      showSidebarRuntime: !(activeView === 'layouts' && layoutSubview === 'auto_switching'),
      running,
      clientCount,
      activeLayoutName,
    }),
    [
      activeView,
      layoutSubview,
      requestViewChange,
      openLayoutsManageFromSidebar,
      openAutoSwitchingFromSidebar,
      toggleThemeMode,
      themeActionLabel,
      running,
      clientCount,
      activeLayoutName,
    ],
  );
  const alertModel = useMemo<AlertModel>(
    () => ({ hasErrors, serverError, refreshError, startupError }),
    [hasErrors, serverError, refreshError, startupError],
  );
  const requestScriptsView = useCallback(() => void requestViewChange('scripts'), [requestViewChange]);

  return {
    activeView,
    sidebarModel,
    homeViewProps: {
      apiBase: localServerBase,
      serverInfo,
      lastSynced,
      homeNotice: copy.homeNotice,
      homeError: copy.homeError,
      customToken: token.customToken,
      setCustomToken: token.setCustomToken,
      handleTokenAction: token.handleTokenAction,
      submitCustomToken: token.submitCustomToken,
      tokenActionDisabled: token.tokenActionDisabled,
      tokenActionLabel: token.tokenActionLabel,
      tokenNotice: token.tokenNotice,
      tokenError: token.tokenError,
      openQr: qr.openQr,
      copyToClipboard: copy.copyToClipboard,
    },
    settingsViewProps: {
      appVersion: version.appVersion,
      serverInfo,
      lastSynced,
      refreshStatus: status.refreshStatus,
      loading: status.loading,
      running: status.running,
      autostartEnabled: startup.autostartEnabled,
      isUpdatingStartup: startup.isUpdatingStartup,
      toggleAutostart: startup.toggleAutostart,
      checkForUpdatesManually: updates.checkForUpdatesManually,
      isCheckingForUpdate: updates.isCheckingForUpdate,
      updateNotice: updates.updateNotice,
      updateError: updates.updateError,
      actionLogStats: logs.actionLogStats,
      clearActionLogs: logs.clearActionLogs,
      isClearingActionLogs: logs.isClearingActionLogs,
      logsNotice: logs.logsNotice,
      logsError: logs.logsError,
      formatAssetBytes,
    },
    alertModel,
    qrModalProps: qr.qrModalProps,
    layoutViewModel: {
      ...layouts.layoutEditorProps,
      scripts: scripts.scriptsViewProps.scripts,
      isUploadingAssets: assets.isUploadingAssets,
      uploadAssetForUrlField: urlUpload.uploadAssetForUrlField,
      gridStore: layouts.gridStore,
      selectedLayout: layouts.selectedLayout,
      layoutSubview: layouts.layoutSubview,
      isLayoutEditMode: layouts.isLayoutEditMode,
      gridNotice: layouts.gridNotice,
      gridError: layouts.gridError,
      activeLayoutName: layouts.activeLayoutName,
      localServerBase,
      running: status.running,
      clientCount: status.clientCount,
      loadGridStore: layouts.loadGridStore,
      flushPendingGridChanges: layouts.flushPendingGridChanges,
      requestLayoutSubview: layouts.requestLayoutSubview,
      openCreateLayoutModal: layouts.openCreateLayoutModal,
      openAssetUrlPicker: picker.openAssetUrlPicker,
      requestScriptsView,
      ...smartLayout.smartLayoutViewModel,
      userVariableNames: variables.userVariableNames,
      mediaAssets: assets.mediaAssets,
    },
    assetsViewProps: assets.assetsViewProps,
    scriptsViewProps: scripts.scriptsViewProps,
    variablesViewProps: variables.variablesViewProps,
    logsViewProps: logs.logsViewProps,
    createLayoutModalProps: layouts.createLayoutModalProps,
    variableModalProps: variables.variableModalProps,
    assetUrlPickerModalProps: picker.assetUrlPickerModalProps,
  };
}
