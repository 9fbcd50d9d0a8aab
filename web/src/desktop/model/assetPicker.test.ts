import { describe, expect, it } from 'vitest';
import type { MediaAssetInfo } from '../../core/types';
import { assetUrlPickerCandidates } from './assetPicker';

const asset = (id: string, fileName: string, mimeType: string, folderPath = ''): MediaAssetInfo => ({
  id,
  fileName,
  folderPath,
  urlPath: `/media/${folderPath ? `${folderPath}/` : ''}${fileName}`,
  mimeType,
  sizeBytes: 10,
  modifiedMs: 0,
});

const LIBRARY = [
  asset('1', 'Sunset.PNG', 'image/png'),
  asset('2', 'intro.webm', 'video/webm', 'clips'),
  asset('3', 'logo.svg', 'image/svg+xml'),
];

describe('assetUrlPickerCandidates', () => {
  it.each<[string, string[]]>([
    ['', ['1', '2', '3']],
    ['   ', ['1', '2', '3']],
    ['sunset', ['1']],
    [' SUNSET ', ['1']],
    ['clips/', ['2']],
    ['video/', ['2']],
    ['image', ['1', '3']],
    ['.gif', []],
  ])('search %j', (search, ids) => {
    expect(assetUrlPickerCandidates(LIBRARY, search).map((found) => found.id)).toEqual(ids);
  });

  it('offers at most the first 36, in library order', () => {
    const many = Array.from({ length: 40 }, (_, i) => asset(String(i), `shot-${i}.png`, 'image/png'));
    expect(assetUrlPickerCandidates(many, 'shot').map((found) => found.id)).toEqual(
      Array.from({ length: 36 }, (_, i) => String(i)),
    );
  });
});
