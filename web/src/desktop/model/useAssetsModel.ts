// PLUG-IN POINT of the Assets view: the media library and its start-up load. The view adds its
// search, filter, sort, uploads and deletions here; the asset picker and the layout editor read
// `mediaAssets` and write the same notice and error lines.
import { useCallback, useState } from 'react';
import { invokeCommand } from '../../core/commands';
import type { MediaAssetInfo } from '../../core/types';
import { runLoad } from './runLoad';

export const ASSETS_LOAD_FAILED = 'Could not load assets.';

export interface AssetsViewProps {
  mediaAssets: MediaAssetInfo[];
  localServerBase: string;
  isLoadingAssets: boolean;
  isUploadingAssets: boolean;
  refreshAssets(): Promise<void>;
  assetNotice: string;
  assetError: string;
}

export function useAssetsModel(localServerBase: string) {
  const [mediaAssets, setMediaAssets] = useState<MediaAssetInfo[]>([]);
  const [isLoadingAssets, setIsLoadingAssets] = useState(false);
  const [isUploadingAssets, setIsUploadingAssets] = useState(false);
  const [assetNotice, setAssetNotice] = useState('');
  const [assetError, setAssetError] = useState('');

  const loadMediaAssets = useCallback(
    () =>
      runLoad(() => invokeCommand('list_media_assets'), {
        apply: (assets) => setMediaAssets(Array.isArray(assets) ? assets : []),
        setError: setAssetError,
        fixedText: ASSETS_LOAD_FAILED,
        setLoading: setIsLoadingAssets,
      }),
    [],
  );

  const assetsViewProps: AssetsViewProps = {
    mediaAssets,
    localServerBase,
    isLoadingAssets,
    isUploadingAssets,
    refreshAssets: loadMediaAssets,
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
    assetsViewProps,
  };
}
