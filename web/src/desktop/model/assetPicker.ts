// The asset picker's candidates: the media assets whose file name, URL path or MIME type contains
// the search (ignoring case), in the library's order, at most 36.
import type { MediaAssetInfo } from '../../core/types';

export const ASSET_PICKER_MAX_CANDIDATES = 36;

export function assetUrlPickerCandidates(assets: MediaAssetInfo[], search: string): MediaAssetInfo[] {
  const needle = search.trim().toLowerCase();
  const matching =
    needle === ''
      ? assets
      : assets.filter((asset) =>
          [asset.fileName, asset.urlPath, asset.mimeType].some(
            (field) => typeof field === 'string' && field.toLowerCase().includes(needle),
          ),
        );
  return matching.slice(0, ASSET_PICKER_MAX_CANDIDATES);
}
