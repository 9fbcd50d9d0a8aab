import { describe, expect, it, vi } from 'vitest';
import { readFileAsDataUrl } from './files';

describe('readFileAsDataUrl', () => {
  it('reads a picked file as a base64 data URL', async () => {
    const file = new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], 'a.png', { type: 'image/png' });
    await expect(readFileAsDataUrl(file)).resolves.toBe('data:image/png;base64,iVBORw==');
  });

  it.each([
    ['the reader fails', 'error', 'Could not read file.'],
    ['the reader yields no text', 'binary', 'File payload format is invalid.'],
  ])('fails when %s', async (_, outcome, message) => {
    class FakeReader {
      result: unknown = null;
      onload: (() => void) | null = null;
      onerror: (() => void) | null = null;
      onabort: (() => void) | null = null;
      readAsDataURL() {
        queueMicrotask(() => {
          if (outcome === 'error') this.onerror?.();
          else {
            this.result = new ArrayBuffer(1);
            this.onload?.();
          }
        });
      }
    }
    vi.stubGlobal('FileReader', FakeReader);
    await expect(readFileAsDataUrl(new Blob(['x']))).rejects.toThrow(message);
  });
});
