// Uploads into a URL field (an open-URL action's "Upload", the asset picker's "Upload New"): the
// files go into the media library, the library is reloaded, and the first new asset's URL path is
// handed to the field that asked. The outcome shows on the Assets view's notice and error lines.
import { useCallback } from 'react';
import { failureText } from '../../core/commands';
import { uploadedNotice, uploadMediaFiles, UPLOAD_FAILED } from './uploadMediaFiles';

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
      try {
        const uploaded = await uploadMediaFiles(files);
        await loadMediaAssets();
        const urlPath = uploaded[0]?.urlPath;
        setAssetNotice(uploadedNotice(uploaded.length));
        return typeof urlPath === 'string' ? urlPath : null;
      } catch (error) {
        setAssetError(failureText(error, UPLOAD_FAILED));
        setAssetNotice('');
        return null;
      } finally {
        setIsUploadingAssets(false);
      }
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
