// Files the user picks, read for upload.

export const FILE_READ_FAILED_TEXT = 'Could not read file.';
export const FILE_PAYLOAD_INVALID_TEXT = 'File payload format is invalid.';

export function readFileAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onerror = () => reject(new Error(FILE_READ_FAILED_TEXT));
    reader.onabort = () => reject(new Error(FILE_READ_FAILED_TEXT));
    reader.onload = () => {
      if (typeof reader.result === 'string') resolve(reader.result);
      else reject(new Error(FILE_PAYLOAD_INVALID_TEXT));
    };
    reader.readAsDataURL(file);
  });
}
