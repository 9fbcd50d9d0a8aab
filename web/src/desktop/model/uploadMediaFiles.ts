// Uploading picked files into the media library, one after the other: each read whole as a data
// URL and sent with upload_media_asset into the library's top folder. The first failure stops the
// batch; files sent before it stay in the library.
import { invokeCommand } from '../../core/commands';
import { readFileAsDataUrl } from '../../core/files';
import type { MediaAssetInfo } from '../../core/types';

export const UPLOAD_FAILED = 'Could not upload selected assets.';

export async function uploadMediaFiles(files: readonly File[]): Promise<MediaAssetInfo[]> {
  const uploaded: MediaAssetInfo[] = [];
  for (const file of files) {
    const dataUrl = await readFileAsDataUrl(file);
    uploaded.push(await invokeCommand('upload_media_asset', { fileName: file.name, dataUrl, folderPath: null }));
  }
  return uploaded;
}

export function uploadedNotice(count: number): string {
  return count === 1 ? '1 asset uploaded.' : `${count} assets uploaded.`;
}
