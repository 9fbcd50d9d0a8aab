import { describe, expect, it } from 'vitest';
import type { MediaAssetInfo } from '../../core/types';
import { filterAndSortAssets, type AssetSortOrder, type AssetTypeFilter } from './assetList';

const asset = (id: string, fileName: string, mimeType: string, sizeBytes: number, modifiedMs: number): MediaAssetInfo => ({
  id,
  fileName,
  folderPath: '',
  urlPath: `/media/${id}`,
  mimeType,
  sizeBytes,
  modifiedMs,
});

// In the library's order. Ties: a and b share a time, b and d a size, a and é a name (ignoring
// case and accents), c and f a time and a size.
const LIBRARY = [
  asset('a', 'b.png', 'image/png', 300, 2000),
  asset('b', 'C.png', 'image/png', 100, 2000),
  asset('c', 'clip.webm', 'video/webm', 900, 1000),
  asset('d', 'a-photo.JPG', 'image/jpeg', 100, 3000),
  asset('e', 'B.png', 'image/png', 50, 500),
  asset('f', 'Zoom.mp4', 'video/mp4', 900, 1000),
];

describe('filterAndSortAssets', () => {
  it.each<[string, AssetTypeFilter, AssetSortOrder, string, string[]]>([
    ['newest first, equal times in library order', 'all', 'newest', '', ['d', 'a', 'b', 'c', 'f', 'e']],
    ['oldest first, equal times in library order', 'all', 'oldest', '', ['e', 'c', 'f', 'a', 'b', 'd']],
    ['name A-Z ignores case: b.png before C.png, B.png beside b.png', 'all', 'name_asc', '', ['d', 'a', 'e', 'b', 'c', 'f']],
    ['name Z-A is the reverse, equal names still in library order', 'all', 'name_desc', '', ['f', 'c', 'b', 'a', 'e', 'd']],
    ['largest first, equal sizes in library order', 'all', 'size_desc', '', ['c', 'f', 'a', 'b', 'd', 'e']],
    ['smallest first, equal sizes in library order', 'all', 'size_asc', '', ['e', 'b', 'd', 'a', 'c', 'f']],
    ['images only', 'image', 'newest', '', ['d', 'a', 'b', 'e']],
    ['videos only', 'video', 'name_asc', '', ['c', 'f']],
    ['search in the file name, ignoring case', 'all', 'newest', 'ZOOM', ['f']],
    ['search in the media type', 'all', 'size_asc', 'jpeg', ['d']],
    ['search trimmed; "video/" matches the type', 'all', 'oldest', '  video/ ', ['c', 'f']],
    ['search and type together', 'image', 'newest', '.png', ['a', 'b', 'e']],
    ['nothing matches', 'video', 'newest', '.png', []],
  ])('%s', (_case, type, order, query, ids) => {
    expect(filterAndSortAssets(LIBRARY, query, type, order).map((found) => found.id)).toEqual(ids);
  });

  it('ignores accents in names and leaves the library list as it was', () => {
    const accented = [asset('1', 'éclair.png', 'image/png', 1, 1), asset('2', 'eclair.png', 'image/png', 1, 1), asset('3', 'dune.png', 'image/png', 1, 1)];
    const before = accented.map((found) => found.id);
    expect(filterAndSortAssets(accented, '', 'all', 'name_asc').map((found) => found.id)).toEqual(['3', '1', '2']);
    expect(accented.map((found) => found.id)).toEqual(before);
  });

  it('orders an entry without numbers as 0 rather than breaking the sort', () => {
    const odd = [asset('x', 'x.png', 'image/png', 5, 5), { ...asset('y', 'y.png', 'image/png', 0, 0), modifiedMs: null as unknown as number }];
    expect(filterAndSortAssets(odd, '', 'all', 'newest').map((found) => found.id)).toEqual(['x', 'y']);
  });
});
