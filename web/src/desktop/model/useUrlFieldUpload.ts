// Uploads into a URL field (an open-URL action's "Upload", the asset picker's "Upload New"): the
// files go into the media library, the library is reloaded, and the first new asset's URL path is
// handed to the field that asked. The outcome shows on the Assets view's notice and error lines.
import { useCallback } from 'react';
import { invokeCommand } from '../../core/commands';
import { readFileAsDataUrl } from '../../core/files';
import type { MediaAssetInfo } from '../../core/types';
import { runUploadBatch, uploadedNotice } from './uploadBatch';

export interface UrlFieldUploadOptions {
  setIsUploadingAssets(on: boolean): void;
  setAssetNotice(text: string): void;
  setAssetError(text: string): void;
  loadMediaAssets(): Promise<void>;
}

export function useUrlFieldUpload(options: UrlFieldUploadOptions) {
  const { setIsUploadingAssets, setAssetNotice, setAssetError, loadMediaAssets } = options;

  // Answers the first uploaded asset's URL path, or null when nothing was uploaded.
  const uploadFiles = useCallback(
    async (files: readonly File[]): Promise<string | null> => {
      if (files.length === 0) return null;
      setIsUploadingAssets(true);
      setAssetNotice('');
      setAssetError('');
      // Into the library's top folder, one file after the other.
      const { uploaded, error } = await runUploadBatch<File, MediaAssetInfo>(files, {
        read: readFileAsDataUrl,
        upload: (file, dataUrl) => invokeCommand('upload_media_asset', { fileName: file.name, dataUrl, folderPath: null }),
        reload: loadMediaAssets,
      });
      setIsUploadingAssets(false);
      if (error !== null) {
        setAssetError(error);
        setAssetNotice('');
        return null;
      }
      setAssetNotice(uploadedNotice(uploaded.length));
      const urlPath = uploaded[0]?.urlPath;
      return typeof urlPath === 'string' ? urlPath : null;
    },
    [setIsUploadingAssets, setAssetNotice, setAssetError, loadMediaAssets],
  );

  const uploadAssetForUrlField = useCallback(
    (files: readonly File[], receiver: (urlPath: string) => void) => {
      void uploadFiles(files).then((urlPath) => {
        if (urlPath !== null) receiver(urlPath);
      });
    },
    [uploadFiles],
  );

  return { uploadFiles, uploadAssetForUrlField };
}
