// PLUG-IN POINT shared by the layout editor and the Assets view: the asset URL picker. The editor
// that opens it (a background field, an open-URL action) gives the title, the field's value and
// what to do with the chosen URL. Uploading from the picker goes through `uploadForPicker`, which
// the button editor provides (upload, reload the library, answer the first asset's URL path).
import { useCallback, useRef, useState, type ChangeEvent, type RefObject } from 'react';
import type { MediaAssetInfo } from '../../core/types';
import { cutCodePoints } from '../../core/values';
import { assetUrlPickerCandidates } from './assetPicker';

export const ASSET_URL_MAX_LENGTH = 2048;

export interface AssetUrlPickerTarget {
  title: string;
  currentValue: string;
  onPick(url: string): void;
}

export interface AssetUrlPickerModalProps {
  target: AssetUrlPickerTarget | null;
  assetUrlPickerValue: string;
  setAssetUrlPickerValue(text: string): void;
  confirmAssetUrlPickerValue(): void;
  assetUrlPickerSearch: string;
  setAssetUrlPickerSearch(text: string): void;
  pickerUploadRef: RefObject<HTMLInputElement>;
  isUploadingAssets: boolean;
  closeAssetUrlPicker(): void;
  requestAssetsView(): void;
  uploadAssetFromPicker(event: ChangeEvent<HTMLInputElement>): void;
  assetUrlPickerCandidates: MediaAssetInfo[];
  mediaAssets: MediaAssetInfo[];
  localServerBase: string;
  selectAssetFromPicker(asset: MediaAssetInfo): void;
  // A failed upload from the picker, shown inside it.
  assetUrlPickerError: string;
}

export interface AssetUrlPickerOptions {
  mediaAssets: MediaAssetInfo[];
  localServerBase: string;
  isUploadingAssets: boolean;
  // The Assets view's error line, which the picker's uploads write and the picker shows.
  assetError: string;
  // Clears that line when the picker opens.
  clearAssetError(): void;
  showAssetsView(): void;
  // Uploads one file; answers the uploaded asset's URL path, or null when nothing was uploaded.
  uploadForPicker(file: File): Promise<string | null>;
}

export function useAssetUrlPicker(options: AssetUrlPickerOptions) {
  const { mediaAssets, localServerBase, isUploadingAssets, assetError, clearAssetError, showAssetsView, uploadForPicker } = options;
  const [target, setTarget] = useState<AssetUrlPickerTarget | null>(null);
  const [assetUrlPickerValue, setValue] = useState('');
  const [assetUrlPickerSearch, setAssetUrlPickerSearch] = useState('');
  const pickerUploadRef = useRef<HTMLInputElement>(null);

  const openAssetUrlPicker = useCallback(
    (next: AssetUrlPickerTarget) => {
      setTarget(next);
      setValue(cutCodePoints(next.currentValue, ASSET_URL_MAX_LENGTH));
      setAssetUrlPickerSearch('');
      clearAssetError();
    },
    [clearAssetError],
  );

  const closeAssetUrlPicker = useCallback(() => {
    setTarget(null);
    setValue('');
    setAssetUrlPickerSearch('');
  }, []);

  const hand = (url: string) => {
    target?.onPick(url);
    closeAssetUrlPicker();
  };

  const modalProps: AssetUrlPickerModalProps = {
    target,
    assetUrlPickerValue,
    setAssetUrlPickerValue: (text) => setValue(cutCodePoints(text, ASSET_URL_MAX_LENGTH)),
    confirmAssetUrlPickerValue: () => {
      const url = assetUrlPickerValue.trim();
      if (url !== '') hand(url);
    },
    assetUrlPickerSearch,
    setAssetUrlPickerSearch,
    pickerUploadRef,
    isUploadingAssets,
    closeAssetUrlPicker,
    requestAssetsView: () => {
      closeAssetUrlPicker();
      showAssetsView();
    },
    uploadAssetFromPicker: (event) => {
      const file = event.target.files?.[0];
      // Emptied after every choice, so choosing the same file again still reports a change.
      event.target.value = '';
      if (!file) return;
      const forTarget = target;
      void uploadForPicker(file).then((urlPath) => {
        if (urlPath === null || !forTarget) return;
        forTarget.onPick(urlPath);
        closeAssetUrlPicker();
      });
    },
    assetUrlPickerCandidates: assetUrlPickerCandidates(mediaAssets, assetUrlPickerSearch),
    mediaAssets,
    localServerBase,
    selectAssetFromPicker: (asset) => hand(asset.urlPath),
    assetUrlPickerError: assetError,
  };

  return { openAssetUrlPicker, closeAssetUrlPicker, assetUrlPickerModalProps: modalProps };
}
