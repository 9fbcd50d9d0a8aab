// An upload batch: the files one after another (each read whole, then sent, its reply awaited
// before the next), then one reload of the library. The first failure ends the batch; the files
// sent before it stay uploaded.
import { failureText } from '../../core/commands';
import { FILE_READ_FAILED_TEXT } from '../../core/files';

export const UPLOAD_FAILED = 'Could not upload selected assets.';

export function uploadedNotice(count: number): string {
  return count === 1 ? '1 asset uploaded.' : `${count} assets uploaded.`;
}

export interface UploadBatchSteps<F, A> {
  read(file: F): Promise<string>;
  upload(file: F, dataUrl: string): Promise<A>;
  reload(): Promise<unknown>;
}

export interface UploadBatchOutcome<A> {
  // The replies of the files sent, in order.
  uploaded: A[];
  // The line to show: the reader's own text or the upload failure; null when all went well.
  error: string | null;
}

export async function runUploadBatch<F, A>(files: readonly F[], steps: UploadBatchSteps<F, A>): Promise<UploadBatchOutcome<A>> {
  const uploaded: A[] = [];
  for (const file of files) {
    let dataUrl: string;
    try {
      dataUrl = await steps.read(file);
    } catch (error) {
      return { uploaded, error: failureText(error, FILE_READ_FAILED_TEXT) };
    }
    try {
      uploaded.push(await steps.upload(file, dataUrl));
    } catch (error) {
      return { uploaded, error: failureText(error, UPLOAD_FAILED) };
    }
  }
  try {
    await steps.reload();
  } catch (error) {
    return { uploaded, error: failureText(error, UPLOAD_FAILED) };
  }
  return { uploaded, error: null };
}
