// PLUG-IN POINT of the Assets view: the media library and its start-up load. The view adds its
// search, filter, sort, uploads and deletions here; the asset picker and the layout editor read
// `mediaAssets` and write the same notice and error lines.
import { useCallback, useState } from 'react';
import { failureText, invokeCommand } from '../../core/commands';
import type { MediaAssetInfo } from '../../core/types';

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

  const loadMediaAssets = useCallback(async () => {
    setIsLoadingAssets(true);
    try {
      const assets = await invokeCommand('list_media_assets');
      setMediaAssets(Array.isArray(assets) ? assets : []);
      setAssetError('');
    } catch (error) {
      setAssetError(failureText(error, ASSETS_LOAD_FAILED));
    } finally {
      setIsLoadingAssets(false);
    }
  }, []);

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
