// Uploads into a URL field over the fake bridge: files one after the other, the library reloaded,
// the first asset's path handed on, and the outcome on the Assets view's lines.
import { renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../../../test-support/fakeBridge';
import { useUrlFieldUpload } from './useUrlFieldUpload';

afterEach(() => {
  delete window.__tolvexBridge;
});

const file = (name: string) => new File([new Uint8Array([1, 2, 3])], name, { type: 'image/png' });

function setUp(upload: (args: Record<string, unknown>) => unknown) {
  const bridge = installFakeBridge({ upload_media_asset: upload });
  const lines = { notice: 'old notice', error: 'old error', uploading: [] as boolean[] };
  const loadMediaAssets = vi.fn(async () => undefined);
  const { result } = renderHook(() =>
    useUrlFieldUpload({
      setIsUploadingAssets: (on) => lines.uploading.push(on),
      setAssetNotice: (text) => (lines.notice = text),
      setAssetError: (text) => (lines.error = text),
      loadMediaAssets,
    }),
  );
  return { bridge, lines, loadMediaAssets, upload: (files: File[]) => result.current.uploadFiles(files) };
}

const asset = ({ fileName }: Record<string, unknown>) => ({ id: `id-${String(fileName)}`, urlPath: `/media/id-${String(fileName)}` });

describe('uploading into a URL field', () => {
  it.each<[number, string]>([
    [1, '1 asset uploaded.'],
    [3, '3 assets uploaded.'],
  ])('uploads %i files in order, reloads the library and hands on the first path', async (count, notice) => {
    const { bridge, lines, loadMediaAssets, upload } = setUp(asset);
    const names = Array.from({ length: count }, (_, index) => `f${index}.png`);
    await expect(upload(names.map(file))).resolves.toBe('/media/id-f0.png');
    expect(bridge.calls.map((call) => call.args.fileName)).toEqual(names);
    expect(bridge.calls[0].args).toEqual({ fileName: 'f0.png', dataUrl: 'data:image/png;base64,AQID', folderPath: null });
    expect(loadMediaAssets).toHaveBeenCalledTimes(1);
    expect(lines).toEqual({ notice, error: '', uploading: [true, false] });
  });

  it('stops at the first refusal: the files before it stay, nothing is handed on or reloaded', async () => {
    let calls = 0;
    const { bridge, lines, loadMediaAssets, upload } = setUp((args) => {
      calls += 1;
      if (calls === 2) throw new Error('File is too large');
      return asset(args);
    });
    await expect(upload([file('a.png'), file('b.png'), file('c.png')])).resolves.toBeNull();
    expect(bridge.calls).toHaveLength(2);
    expect(loadMediaAssets).not.toHaveBeenCalled();
    // A command fails with a plain text: the fixed text is shown.
    expect(lines).toEqual({ notice: '', error: 'Could not upload selected assets.', uploading: [true, false] });
  });

  it("shows the file reader's own failure, and does nothing for an empty choice", async () => {
    const { bridge, lines, upload } = setUp(asset);
    await expect(upload([])).resolves.toBeNull();
    expect(lines.uploading).toEqual([]);
    vi.stubGlobal(
      'FileReader',
      class {
        onerror: (() => void) | null = null;
        readAsDataURL() {
          queueMicrotask(() => this.onerror?.());
        }
      },
    );
    await upload([file('a.png')]);
    expect(bridge.calls).toHaveLength(0);
    expect(lines.error).toBe('Could not read file.');
  });
});
