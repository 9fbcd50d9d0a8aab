// The Assets view's list: the type filter, the search over file name and media type, and six
// sorts. Every sort is stable, so assets with equal keys keep the library's order.
import type { MediaAssetInfo } from '../../core/types';
import { numberOr, textOr } from '../../core/values';

export type AssetTypeFilter = 'all' | 'image' | 'video';
export type AssetSortOrder = 'newest' | 'oldest' | 'name_asc' | 'name_desc' | 'size_desc' | 'size_asc';

export const ASSET_TYPE_FILTERS: ReadonlyArray<{ value: AssetTypeFilter; label: string }> = [
  { value: 'all', label: 'All Types' },
  { value: 'image', label: 'Images' },
  { value: 'video', label: 'Videos' },
];

export const ASSET_SORT_ORDERS: ReadonlyArray<{ value: AssetSortOrder; label: string }> = [
  { value: 'newest', label: 'Newest First' },
  { value: 'oldest', label: 'Oldest First' },
  { value: 'name_asc', label: 'Name A-Z' },
  { value: 'name_desc', label: 'Name Z-A' },
  { value: 'size_desc', label: 'Largest First' },
  { value: 'size_asc', label: 'Smallest First' },
];

const TYPE_PREFIX: Readonly<Record<AssetTypeFilter, string>> = { all: '', image: 'image/', video: 'video/' };

// The user's locale, ignoring case and accents.
const names = new Intl.Collator(undefined, { sensitivity: 'base' });

type Compare = (a: MediaAssetInfo, b: MediaAssetInfo) => number;
const modified = (asset: MediaAssetInfo) => numberOr(asset.modifiedMs, 0);
const size = (asset: MediaAssetInfo) => numberOr(asset.sizeBytes, 0);
const fileName = (asset: MediaAssetInfo) => textOr(asset.fileName);

const SORTS: Readonly<Record<AssetSortOrder, Compare>> = {
  newest: (a, b) => modified(b) - modified(a),
  oldest: (a, b) => modified(a) - modified(b),
  name_asc: (a, b) => names.compare(fileName(a), fileName(b)),
  name_desc: (a, b) => names.compare(fileName(b), fileName(a)),
  size_desc: (a, b) => size(b) - size(a),
  size_asc: (a, b) => size(a) - size(b),
};

export function isVideoAsset(asset: MediaAssetInfo): boolean {
  return textOr(asset.mimeType).startsWith('video/');
}

export function filterAndSortAssets(
  assets: readonly MediaAssetInfo[],
  query: string,
  typeFilter: AssetTypeFilter,
  sortOrder: AssetSortOrder,
): MediaAssetInfo[] {
  const needle = query.trim().toLowerCase();
  const prefix = TYPE_PREFIX[typeFilter] ?? '';
  return assets
    .filter((asset) => {
      const mimeType = textOr(asset.mimeType).toLowerCase();
      if (!textOr(asset.mimeType).startsWith(prefix)) return false;
      return needle === '' || fileName(asset).toLowerCase().includes(needle) || mimeType.includes(needle);
    })
    .sort(SORTS[sortOrder] ?? SORTS.newest);
}
