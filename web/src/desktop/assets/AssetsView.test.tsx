import { fireEvent, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { failWith } from '../../../test-support/desktopTable';
import { renderShell, settle, settleUntil, typeInto, fakeClockPerTest } from '../../../test-support/desktopShell';
import { createLibraryTable, type LibraryTableOptions } from '../../../test-support/libraryTable';

fakeClockPerTest();
// The file reader answers through setImmediate, which stays real here (and so does the clock, so
// that waiting for it has a deadline).
beforeEach(() => {
  vi.useRealTimers();
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
});

async function openAssets(options: LibraryTableOptions = {}) {
  const library = createLibraryTable(options);
  const shell = await renderShell(library.table);
  await shell.open('Assets');
  const zone = shell.getByRole('region', { name: 'Drop zone' });
  const cards = () => [...shell.container.querySelectorAll('.asset-card__name')].map((name) => name.textContent);
  const calls = (name: string) => shell.bridge.calls.filter((call) => call.name === name);
  return { ...shell, ...library, zone, cards, calls };
}

const png = (name: string) => new File([new Uint8Array([137, 80, 78, 71, 1, 2, 3])], name, { type: 'image/png' });

function drop(zone: HTMLElement, files: File[]) {
  fireEvent.dragOver(zone, { dataTransfer: { types: ['Files'], files } });
  fireEvent.drop(zone, { dataTransfer: { types: ['Files'], files } });
}

describe('the Assets view', () => {
  it('lists the library with counts, previews against the local URL, and every text', async () => {
    const { getByRole, getByText, getByLabelText, cards, container } = await openAssets();
    expect(getByRole('heading', { level: 1 }).textContent).toBe('Assets');
    expect(getByText('Upload and delete media assets.')).toBeTruthy();
    expect(getByText('Drop files here to upload.')).toBeTruthy();
    expect(getByText('Showing 3 of 3 assets.')).toBeTruthy();
    expect(cards()).toEqual(['sunset-strip.png', 'Logo.svg', 'intro-loop.webm']);
    expect((getByRole('img', { name: 'sunset-strip.png' }) as HTMLImageElement).src).toBe('http://127.0.0.1:3875/media/sunset-strip.png');
    expect(container.querySelector('.asset-card__name')?.getAttribute('title')).toBe('sunset-strip.png');
    expect([...container.querySelectorAll('.asset-card__size')].map((size) => size.textContent)).toEqual(['47.1 KB', '1.8 KB', '3.3 MB']);
    const video = container.querySelector('video') as HTMLVideoElement;
    expect([video.muted, video.loop, video.autoplay, video.getAttribute('playsinline')]).toEqual([true, true, true, '']);
    expect((getByLabelText('Search assets') as HTMLInputElement).placeholder).toBe('Search by file name or type...');
    const options = (label: string) => [...(getByLabelText(label) as HTMLSelectElement).options].map((option) => option.text);
    expect(options('Asset type')).toEqual(['All Types', 'Images', 'Videos']);
    expect(options('Sort assets')).toEqual(['Newest First', 'Oldest First', 'Name A-Z', 'Name Z-A', 'Largest First', 'Smallest First']);
    const picker = getByLabelText('Choose files to upload') as HTMLInputElement;
    expect([picker.type, picker.accept, picker.multiple]).toEqual(['file', 'image/*,video/*', true]);
  });

  it('previews against the bare path until the local URL is known', async () => {
    const { getByRole } = await openAssets({ overrides: { get_server_info: failWith('not yet') } });
    expect(getByRole('img', { name: 'sunset-strip.png' }).getAttribute('src')).toBe('/media/sunset-strip.png');
  });

  it('filters, searches and sorts, and keeps the choices while another view shows', async () => {
    const { getByLabelText, getByText, cards, open } = await openAssets();
    fireEvent.change(getByLabelText('Asset type'), { target: { value: 'video' } });
    expect(cards()).toEqual(['intro-loop.webm']);
    fireEvent.change(getByLabelText('Asset type'), { target: { value: 'all' } });
    fireEvent.change(getByLabelText('Sort assets'), { target: { value: 'name_desc' } });
    expect(cards()).toEqual(['sunset-strip.png', 'Logo.svg', 'intro-loop.webm']);
    typeInto(getByLabelText('Search assets'), ' image/ ');
    expect(cards()).toEqual(['sunset-strip.png', 'Logo.svg']);
    expect(getByText('Showing 2 of 3 assets.')).toBeTruthy();
    typeInto(getByLabelText('Search assets'), 'nothing like it');
    expect(getByText('No assets match the current search/filter.')).toBeTruthy();
    await open('Home');
    await open('Assets');
    expect((getByLabelText('Search assets') as HTMLInputElement).value).toBe('nothing like it');
    expect((getByLabelText('Sort assets') as HTMLSelectElement).value).toBe('name_desc');
  });

  it('says so when the library is empty, and reloads it on Refresh', async () => {
    const { getByText, getByRole, state, cards, calls } = await openAssets();
    state.assets = [];
    fireEvent.click(getByRole('button', { name: 'Refresh' }));
    await settle();
    expect(getByText('No uploaded assets yet.')).toBeTruthy();
    expect(getByText('Showing 0 of 0 assets.')).toBeTruthy();
    expect(cards()).toEqual([]);
    expect(calls('list_media_assets')).toHaveLength(2);
  });

  it('uploads dropped files one by one, reloads, and highlights the zone only while files are dragged over it', async () => {
    const { zone, getByRole, calls, state, cards } = await openAssets();
    fireEvent.dragOver(zone, { dataTransfer: { types: ['text/plain'], files: [] } });
    expect(zone.className).not.toContain('assets-drop--active');
    fireEvent.dragOver(zone, { dataTransfer: { types: ['Files'], files: [] } });
    expect(zone.className).toContain('assets-drop--active');
    fireEvent.dragLeave(zone);
    expect(zone.className).not.toContain('assets-drop--active');

    drop(zone, [png('One.png'), png('two.png')]);
    expect(zone.className).not.toContain('assets-drop--active');
    await settleUntil(() => calls('list_media_assets').length === 2, 'the reload after the batch');
    expect(calls('upload_media_asset').map((call) => [call.args.fileName, call.args.folderPath, String(call.args.dataUrl)])).toEqual([
      ['One.png', null, 'data:image/png;base64,iVBORwECAw=='],
      ['two.png', null, 'data:image/png;base64,iVBORwECAw=='],
    ]);
    expect(getByRole('status').textContent).toBe('2 assets uploaded.');
    expect(state.assets).toHaveLength(5);
    expect(cards()).toHaveLength(5);
  });

  it('stops at the third of four files: two stay stored, the list is not reloaded', async () => {
    const { zone, getByRole, queryByRole, calls, state, cards, table } = await openAssets();
    const upload = table.upload_media_asset as (args: Record<string, unknown>) => unknown;
    table.upload_media_asset = (args) => {
      if (args.fileName === 'c.png') throw new Error('Asset exceeds max size of 80 MB.');
      return upload(args);
    };
    drop(zone, [png('a.png'), png('b.png'), png('c.png'), png('d.png')]);
    await settleUntil(() => queryByRole('alert') !== null, 'the failure');
    expect(getByRole('alert').textContent).toBe('Could not upload selected assets.');
    expect(queryByRole('status')).toBeNull();
    expect(calls('upload_media_asset').map((call) => call.args.fileName)).toEqual(['a.png', 'b.png', 'c.png']);
    expect(calls('list_media_assets')).toHaveLength(1);
    expect(state.assets).toHaveLength(5);
    expect(cards()).toHaveLength(3);
    // The next load shows them.
    fireEvent.click(getByRole('button', { name: 'Refresh' }));
    await settle();
    expect(cards()).toHaveLength(5);
  });

  it('disables the picker, Refresh and every Delete while a batch runs, and empties the picker after a choice', async () => {
    const answers: Array<() => void> = [];
    const { getByLabelText, getByRole, getAllByRole, zone, table, calls } = await openAssets();
    const upload = table.upload_media_asset as (args: Record<string, unknown>) => unknown;
    table.upload_media_asset = (args) => new Promise((resolve) => answers.push(() => resolve(upload(args))));
    const picker = getByLabelText('Choose files to upload') as HTMLInputElement;
    fireEvent.change(picker, { target: { files: [png('a.png')] } });
    expect(picker.value).toBe('');
    await settleUntil(() => answers.length === 1, 'the first upload');
    expect(picker.disabled).toBe(true);
    expect((getByRole('button', { name: 'Refresh' }) as HTMLButtonElement).disabled).toBe(true);
    expect(getAllByRole('button', { name: /^Delete / }).every((button) => (button as HTMLButtonElement).disabled)).toBe(true);

    // A drop while the batch runs starts a second batch at once; the flag goes off when either ends.
    drop(zone, [png('b.png')]);
    await settleUntil(() => answers.length === 2, 'the second batch');
    answers[1]();
    await settleUntil(() => calls('list_media_assets').length === 2, 'the second batch to end');
    expect(picker.disabled).toBe(false);
    answers[0]();
    await settleUntil(() => calls('list_media_assets').length === 3, 'the first batch to end');
    expect(getByRole('status').textContent).toBe('1 asset uploaded.');
  });

  it("shows the reader's own text when a file cannot be read", async () => {
    const { zone, getByRole, queryByRole, calls } = await openAssets();
    vi.spyOn(FileReader.prototype, 'readAsDataURL').mockImplementation(function (this: FileReader) {
      this.onerror?.(new ProgressEvent('error') as ProgressEvent<FileReader>);
    });
    drop(zone, [png('broken.png')]);
    await settleUntil(() => queryByRole('alert') !== null, 'the failure');
    expect(getByRole('alert').textContent).toBe('Could not read file.');
    expect(calls('upload_media_asset')).toHaveLength(0);
  });

  // Confirming, declining, "Deleting..." and a refusal: deleteConfirmation.test.tsx.
  it('says "Deleting..." only on the card being deleted, and every card says "Delete" again after a refusal', async () => {
    let refuse: (reason: unknown) => void = () => undefined;
    const { getByRole } = await openAssets({
      overrides: { delete_media_asset: () => new Promise((_resolve, reject) => (refuse = reject)) },
    });
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    fireEvent.click(getByRole('button', { name: 'Delete Logo.svg' }));
    await settle();
    expect((getByRole('button', { name: 'Delete Logo.svg' }) as HTMLButtonElement).disabled).toBe(true);
    expect((getByRole('button', { name: 'Delete sunset-strip.png' }) as HTMLButtonElement).disabled).toBe(false);
    refuse('Asset not found.');
    await settle();
    expect(within(getByRole('list', { name: 'Media assets' })).getAllByRole('button', { name: /Delete/ }).map((b) => b.textContent)).toEqual([
      'Delete',
      'Delete',
      'Delete',
    ]);
  });

  it('reports a failed layout re-read after a delete as a failed delete', async () => {
    const { getByRole, cards, table } = await openAssets();
    table.get_grid_layouts = failWith('store busy');
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    fireEvent.click(getByRole('button', { name: 'Delete Logo.svg' }));
    await settle();
    expect(getByRole('alert').textContent).toBe('Could not delete asset.');
    // The program's listing after the delete is shown all the same.
    expect(cards()).toEqual(['sunset-strip.png', 'intro-loop.webm']);
  });
});
