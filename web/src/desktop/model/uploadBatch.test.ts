import { describe, expect, it } from 'vitest';
import { runUploadBatch, uploadedNotice } from './uploadBatch';

// A batch whose every step is recorded and answered when the test says so.
function recordedBatch(fail: { read?: string; upload?: string; reload?: boolean } = {}) {
  const steps: string[] = [];
  return {
    steps,
    batch: {
      read: async (file: string) => {
        steps.push(`read ${file}`);
        if (file === fail.read) throw new Error('Could not read file.');
        return `data:image/png;base64,${file}`;
      },
      upload: async (file: string, dataUrl: string) => {
        steps.push(`upload ${file} ${dataUrl.length}`);
        // The program's refusals arrive as plain texts.
        if (file === fail.upload) throw 'Only image/* and video/* assets are supported.';
        return `stored-${file}`;
      },
      reload: async () => {
        steps.push('reload');
        if (fail.reload) throw 'no listing';
      },
    },
  };
}

describe('runUploadBatch', () => {
  it('reads and sends each file in turn, then reloads once', async () => {
    const { steps, batch } = recordedBatch();
    expect(await runUploadBatch(['a', 'bb', 'c'], batch)).toEqual({ uploaded: ['stored-a', 'stored-bb', 'stored-c'], error: null });
    expect(steps).toEqual(['read a', 'upload a 23', 'read bb', 'upload bb 24', 'read c', 'upload c 23', 'reload']);
  });

  it.each<[string, Parameters<typeof recordedBatch>[0], string[], string[], string]>([
    [
      'a refused upload in the middle stops the batch without a reload',
      { upload: 'b' },
      ['read a', 'upload a 23', 'read b', 'upload b 23'],
      ['stored-a'],
      'Could not upload selected assets.',
    ],
    [
      'an unreadable file in the middle shows the reader\'s own text',
      { read: 'b' },
      ['read a', 'upload a 23', 'read b'],
      ['stored-a'],
      'Could not read file.',
    ],
    [
      'a failed reload after the last file is the batch\'s failure',
      { reload: true },
      ['read a', 'upload a 23', 'read b', 'upload b 23', 'read c', 'upload c 23', 'reload'],
      ['stored-a', 'stored-b', 'stored-c'],
      'Could not upload selected assets.',
    ],
  ])('%s', async (_case, fail, expectedSteps, uploaded, error) => {
    const { steps, batch } = recordedBatch(fail);
    expect(await runUploadBatch(['a', 'b', 'c'], batch)).toEqual({ uploaded, error });
    expect(steps).toEqual(expectedSteps);
  });

  it('waits for each reply before the next file is read', async () => {
    const steps: string[] = [];
    let answer: () => void = () => undefined;
    const running = runUploadBatch(['a', 'b'], {
      read: async (file) => {
        steps.push(`read ${file}`);
        return file;
      },
      upload: (file) => {
        steps.push(`upload ${file}`);
        return new Promise<string>((resolve) => (answer = () => resolve(file)));
      },
      reload: async () => steps.push('reload'),
    });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(steps).toEqual(['read a', 'upload a']);
    answer();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(steps).toEqual(['read a', 'upload a', 'read b', 'upload b']);
    answer();
    expect((await running).uploaded).toEqual(['a', 'b']);
  });

  it.each([
    [1, '1 asset uploaded.'],
    [2, '2 assets uploaded.'],
    [12, '12 assets uploaded.'],
  ])('the notice for %i files', (count, text) => {
    expect(uploadedNotice(count)).toBe(text);
  });
});
