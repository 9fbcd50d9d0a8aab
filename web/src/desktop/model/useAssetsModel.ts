// The media library as the editor holds it, and the Assets view: its start-up load and "Refresh",
// search, type filter and sort (kept while other views show), uploads from the file picker and
// the drop zone, and deletions, which have the layout store re-read because the program cleared
// the references to the deleted file. The asset picker and the layout editor read `mediaAssets`
// and write the same notice and error lines; `handleAssetFilesSelected` is the upload batch they
// share.
import { useCallback, useMemo, useRef, useState, type DragEvent } from 'react';
import { failureText, invokeCommand } from '../../core/commands';
import { readFileAsDataUrl } from '../../core/files';
import type { MediaAssetInfo } from '../../core/types';
import { listOr } from '../../core/values';
import { filterAndSortAssets, type AssetSortOrder, type AssetTypeFilter } from './assetList';
import { runLoad } from './runLoad';
import { runUploadBatch, uploadedNotice } from './uploadBatch';

export const ASSETS_LOAD_FAILED = 'Could not load assets.';
export const ASSET_DELETE_FAILED = 'Could not delete asset.';
export const ASSET_DELETED = 'Asset deleted.';

export const assetDeleteQuestion = (name: string) => `Delete asset "${name}"? This cannot be undone.`;

export interface AssetsViewProps {
  isLoadingAssets: boolean;
  isUploadingAssets: boolean;
  refreshAssets(): Promise<void>;
  assetSearchQuery: string;
  setAssetSearchQuery(text: string): void;
  assetTypeFilter: AssetTypeFilter;
  setAssetTypeFilter(filter: AssetTypeFilter): void;
  assetSortOrder: AssetSortOrder;
  setAssetSortOrder(order: AssetSortOrder): void;
  isAssetDragActive: boolean;
  handleAssetDragOver(event: DragEvent<HTMLElement>): void;
  handleAssetDragLeave(event: DragEvent<HTMLElement>): void;
  handleAssetDrop(event: DragEvent<HTMLElement>): void;
  handleAssetFilesSelected(files: FileList | readonly File[] | null): Promise<MediaAssetInfo[]>;
  filteredAssets: MediaAssetInfo[];
  mediaAssets: MediaAssetInfo[];
  localServerBase: string;
  removeMediaAsset(assetId: string): Promise<void>;
  deletingAssetId: string;
  assetNotice: string;
  assetError: string;
}

const toAssetList = (reply: unknown) => listOr(reply) as MediaAssetInfo[];

// `reloadGridStore` re-reads the layout store and rejects when that fails.
export function useAssetsModel(localServerBase: string, reloadGridStore: () => Promise<void>) {
  const [mediaAssets, setMediaAssets] = useState<MediaAssetInfo[]>([]);
  const [isLoadingAssets, setIsLoadingAssets] = useState(false);
  const [isUploadingAssets, setIsUploadingAssets] = useState(false);
  const [assetNotice, setAssetNotice] = useState('');
  const [assetError, setAssetError] = useState('');
  const [assetSearchQuery, setAssetSearchQuery] = useState('');
  const [assetTypeFilter, setAssetTypeFilter] = useState<AssetTypeFilter>('all');
  const [assetSortOrder, setAssetSortOrder] = useState<AssetSortOrder>('newest');
  const [isAssetDragActive, setIsAssetDragActive] = useState(false);
  const [deletingAssetId, setDeletingAssetId] = useState('');
  const assetsRef = useRef(mediaAssets);
  assetsRef.current = mediaAssets;

  const loadMediaAssets = useCallback(
    () =>
      runLoad(() => invokeCommand('list_media_assets'), {
        apply: (assets) => setMediaAssets(toAssetList(assets)),
        setError: setAssetError,
        fixedText: ASSETS_LOAD_FAILED,
        setLoading: setIsLoadingAssets,
      }),
    [],
  );

  // One batch: the files in their order, then the library reloaded. Answers the assets stored, also
  // those stored before a failure.
  const handleAssetFilesSelected = useCallback(async (chosen: FileList | readonly File[] | null): Promise<MediaAssetInfo[]> => {
    const files = Array.from(chosen ?? []);
    if (files.length === 0) return [];
    setIsUploadingAssets(true);
    setAssetError('');
    setAssetNotice('');
    try {
      const outcome = await runUploadBatch<File, MediaAssetInfo>(files, {
        read: readFileAsDataUrl,
        upload: (file, dataUrl) => invokeCommand('upload_media_asset', { fileName: file.name, dataUrl, folderPath: null }),
        reload: async () => setMediaAssets(toAssetList(await invokeCommand('list_media_assets'))),
      });
      if (outcome.error === null) {
        setAssetNotice(uploadedNotice(files.length));
      } else {
        setAssetNotice('');
        setAssetError(outcome.error);
      }
      return outcome.uploaded;
    } finally {
      setIsUploadingAssets(false);
    }
  }, []);

  const handleAssetDragOver = useCallback((event: DragEvent<HTMLElement>) => {
    event.preventDefault();
    event.stopPropagation();
    if (Array.from(event.dataTransfer?.types ?? []).includes('Files')) setIsAssetDragActive(true);
  }, []);

  const handleAssetDragLeave = useCallback((event: DragEvent<HTMLElement>) => {
    event.preventDefault();
    event.stopPropagation();
    setIsAssetDragActive(false);
  }, []);

  const handleAssetDrop = useCallback(
    (event: DragEvent<HTMLElement>) => {
      event.preventDefault();
      event.stopPropagation();
      setIsAssetDragActive(false);
      void handleAssetFilesSelected(event.dataTransfer?.files ?? null);
    },
    [handleAssetFilesSelected],
  );

  const removeMediaAsset = useCallback(
    async (assetId: string) => {
      const asset = assetsRef.current.find((candidate) => candidate.id === assetId);
      if (!window.confirm(assetDeleteQuestion(asset ? asset.fileName : assetId))) return;
      setDeletingAssetId(assetId);
      setAssetError('');
      setAssetNotice('');
      try {
        setMediaAssets(toAssetList(await invokeCommand('delete_media_asset', { assetId })));
        await reloadGridStore();
        setAssetNotice(ASSET_DELETED);
      } catch (error) {
        setAssetError(failureText(error, ASSET_DELETE_FAILED));
        setAssetNotice('');
      } finally {
        setDeletingAssetId('');
      }
    },
    [reloadGridStore],
  );

  const filteredAssets = useMemo(
    () => filterAndSortAssets(mediaAssets, assetSearchQuery, assetTypeFilter, assetSortOrder),
    [mediaAssets, assetSearchQuery, assetTypeFilter, assetSortOrder],
  );

  const assetsViewProps: AssetsViewProps = {
    isLoadingAssets,
    isUploadingAssets,
    refreshAssets: loadMediaAssets,
    assetSearchQuery,
    setAssetSearchQuery,
    assetTypeFilter,
    setAssetTypeFilter,
    assetSortOrder,
    setAssetSortOrder,
    isAssetDragActive,
    handleAssetDragOver,
    handleAssetDragLeave,
    handleAssetDrop,
    handleAssetFilesSelected,
    filteredAssets,
    mediaAssets,
    localServerBase,
    removeMediaAsset,
    deletingAssetId,
    assetNotice,
    assetError,
  };

  return {
    mediaAssets,
    isUploadingAssets,
    setIsUploadingAssets,
    setAssetNotice,
    setAssetError,
    loadMediaAssets,
    handleAssetFilesSelected,
    assetsViewProps,
  };
}
