import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { MediaAssetInfo } from '../../core/types';
import { escapeAction } from '../DesktopDialogs';
import type { DesktopModel } from '../model/useDesktopModel';
import { useAssetUrlPicker, type AssetUrlPickerTarget } from '../model/useAssetUrlPicker';
import { useLayoutsModel } from '../model/useLayoutsModel';
import { useVariablesModel } from '../model/useVariablesModel';
import { AssetUrlPickerDialog } from './AssetUrlPickerDialog';
import { CreateLayoutDialog } from './CreateLayoutDialog';
import { VariableEditorDialog } from './VariableEditorDialog';

describe('Escape', () => {
  const closers = { picker: vi.fn(), qr: vi.fn(), variable: vi.fn(), create: vi.fn() };
  const model = (open: { picker?: boolean; qr?: boolean; variable?: boolean; create?: boolean }) =>
    ({
      assetUrlPickerModalProps: { target: open.picker ? { title: 'x' } : null, closeAssetUrlPicker: closers.picker },
      qrModalProps: { target: open.qr ? { label: 'LAN', url: 'u' } : null, closeQr: closers.qr },
      variableModalProps: { isOpen: !!open.variable, isSavingVariable: false, closeVariableModal: closers.variable },
      createLayoutModalProps: { isOpen: !!open.create, closeCreateLayoutModal: closers.create },
    }) as unknown as DesktopModel;

  it.each<[string, Parameters<typeof model>[0], keyof typeof closers | null]>([
    ['nothing open', {}, null],
    ['all open', { picker: true, qr: true, variable: true, create: true }, 'picker'],
    ['QR, variable and create open', { qr: true, variable: true, create: true }, 'qr'],
    ['variable and create open', { variable: true, create: true }, 'variable'],
    ['create open', { create: true }, 'create'],
  ])('%s', (_case, open, expected) => {
    Object.values(closers).forEach((closer) => closer.mockClear());
    const close = escapeAction(model(open));
    if (expected === null) {
      expect(close).toBeNull();
      return;
    }
    close!();
    expect(Object.entries(closers).filter(([, closer]) => closer.mock.calls.length > 0).map(([name]) => name)).toEqual([expected]);
  });
});

function CreateLayoutHarness() {
  const layouts = useLayoutsModel();
  return (
    <>
      <button type="button" onClick={() => layouts.openCreateLayoutModal('')}>
        New
      </button>
      <CreateLayoutDialog {...layouts.createLayoutModalProps} />
    </>
  );
}

describe('CreateLayoutDialog', () => {
  it('asks for a name of at most 48 characters and closes with Cancel', () => {
    render(<CreateLayoutHarness />);
    fireEvent.click(screen.getByRole('button', { name: 'New' }));
    const dialog = screen.getByRole('dialog', { name: 'Create layout' });
    expect(within(dialog).getByRole('heading').textContent).toBe('Create New Layout');
    expect(within(dialog).getByText('Choose a name and start editing immediately.')).toBeTruthy();
    const field = within(dialog).getByLabelText('Layout name') as HTMLInputElement;
    expect(field.placeholder).toBe('My Layout');
    expect(document.activeElement).toBe(field);
    const create = within(dialog).getByRole('button', { name: 'Create' }) as HTMLButtonElement;
    fireEvent.change(field, { target: { value: '   ' } });
    expect(create.disabled).toBe(true);
    fireEvent.change(field, { target: { value: `${'😀'.repeat(47)}ab` } });
    expect(field.value).toBe(`${'😀'.repeat(47)}a`);
    expect(create.disabled).toBe(false);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'New' }));
    expect((screen.getByLabelText('Layout name') as HTMLInputElement).value).toBe('');
  });
});

function VariableHarness({ editing = '', saving = false }: { editing?: string; saving?: boolean }) {
  const variables = useVariablesModel('home');
  return (
    <>
      <button
        type="button"
        onClick={() => {
          variables.setEditingVariableName(editing);
          variables.setIsSavingVariable(saving);
          variables.setVariableModalOpen(true);
        }}
      >
        Add
      </button>
      <VariableEditorDialog {...variables.variableModalProps} />
    </>
  );
}

describe('VariableEditorDialog', () => {
  it('normalises the name as it is typed and allows only valid names', () => {
    render(<VariableHarness />);
    fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    const dialog = screen.getByRole('dialog', { name: 'Variable editor' });
    expect(within(dialog).getByRole('heading').textContent).toBe('Create User Variable');
    expect(within(dialog).getByText('Names are uppercase and can contain A-Z, 0-9, and _ only.')).toBeTruthy();
    const name = within(dialog).getByLabelText('Variable name') as HTMLInputElement;
    const value = within(dialog).getByLabelText('Variable value') as HTMLInputElement;
    expect([name.placeholder, value.placeholder]).toEqual(['PROJECT_NAME', 'String value']);
    const submit = within(dialog).getByRole('button', { name: 'Create Variable' }) as HTMLButtonElement;
    expect(submit.disabled).toBe(true);
    fireEvent.change(name, { target: { value: 'my var-1' } });
    expect([name.value, submit.disabled]).toEqual(['MYVAR1', false]);
    fireEvent.change(name, { target: { value: '1ABC' } });
    expect([name.value, submit.disabled]).toEqual(['1ABC', true]);
    fireEvent.change(value, { target: { value: 'v'.repeat(4100) } });
    expect(value.value).toHaveLength(4096);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('names the edited variable and cannot be cancelled while saving', () => {
    render(<VariableHarness editing="PROJECT_NAME" saving />);
    fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    const dialog = screen.getByRole('dialog', { name: 'Variable editor' });
    expect(within(dialog).getByRole('heading').textContent).toBe('Edit PROJECT_NAME');
    expect((within(dialog).getByRole('button', { name: 'Save Variable' }) as HTMLButtonElement).disabled).toBe(true);
    expect((within(dialog).getByRole('button', { name: 'Cancel' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.mouseDown(dialog.parentElement!);
    fireEvent.click(dialog.parentElement!);
    expect(screen.queryByRole('dialog')).not.toBeNull();
  });
});

const media = (id: string, fileName: string, mimeType: string): MediaAssetInfo => ({
  id,
  fileName,
  folderPath: '',
  urlPath: `/media/${fileName}`,
  mimeType,
  sizeBytes: 1,
  modifiedMs: 0,
});

function PickerHarness(props: {
  assets: MediaAssetInfo[];
  target: AssetUrlPickerTarget;
  showAssetsView?: () => void;
  uploadForPicker?: (file: File) => Promise<string | null>;
  assetError?: string;
}) {
  const picker = useAssetUrlPicker({
    mediaAssets: props.assets,
    localServerBase: 'http://127.0.0.1:3875',
    isUploadingAssets: false,
    assetError: props.assetError ?? '',
    clearAssetError: () => undefined,
    showAssetsView: props.showAssetsView ?? (() => undefined),
    uploadForPicker: props.uploadForPicker ?? (async () => null),
  });
  return (
    <>
      <button type="button" onClick={() => picker.openAssetUrlPicker(props.target)}>
        Pick
      </button>
      <AssetUrlPickerDialog {...picker.assetUrlPickerModalProps} />
    </>
  );
}

describe('AssetUrlPickerDialog', () => {
  const library = [media('a', 'glow.png', 'image/png'), media('b', 'intro.webm', 'video/webm')];

  function openPicker(props: Partial<Parameters<typeof PickerHarness>[0]> = {}) {
    const onPick = vi.fn();
    render(
      <PickerHarness
        assets={library}
        target={{ title: 'Button background', currentValue: '  https://tolvex.app/a.png ', onPick }}
        {...props}
      />,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Pick' }));
    return { onPick, dialog: screen.getByRole('dialog', { name: 'Button background' }) };
  }

  it('offers a direct URL, trimmed, and the library with previews', () => {
    const { onPick, dialog } = openPicker();
    expect(within(dialog).getByRole('heading').textContent).toBe('Button background');
    expect(within(dialog).getByText('Enter a URL, pick an existing asset, or upload a new one.')).toBeTruthy();
    const direct = within(dialog).getByLabelText('Direct URL') as HTMLInputElement;
    expect(direct.value).toBe('  https://tolvex.app/a.png ');
    const image = within(dialog).getByRole('img', { name: 'glow.png' }) as HTMLImageElement;
    expect(image.src).toBe('http://127.0.0.1:3875/media/glow.png');
    const video = dialog.querySelector('video')!;
    expect([video.src, video.muted, video.loop, video.autoplay]).toEqual(['http://127.0.0.1:3875/media/intro.webm', true, true, true]);
    expect(within(dialog).getByText('intro.webm').getAttribute('title')).toBe('intro.webm');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Use URL' }));
    expect(onPick).toHaveBeenCalledWith('https://tolvex.app/a.png');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('filters by the search and hands a chosen asset on', () => {
    const { onPick, dialog } = openPicker();
    const search = within(dialog).getByPlaceholderText('Search existing assets...');
    fireEvent.change(search, { target: { value: 'VIDEO/' } });
    expect(within(dialog).queryByRole('img')).toBeNull();
    fireEvent.change(search, { target: { value: 'nothing like it' } });
    expect(within(dialog).getByText('No assets match your search.')).toBeTruthy();
    fireEvent.change(search, { target: { value: 'glow' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Use Asset glow.png' }));
    expect(onPick).toHaveBeenCalledWith('/media/glow.png');
    // Closing forgets the field and the search.
    fireEvent.click(screen.getByRole('button', { name: 'Pick' }));
    expect((screen.getByPlaceholderText('Search existing assets...') as HTMLInputElement).value).toBe('');
  });

  it('says when there are no assets; Use URL is off while the field is blank; Open Assets leaves', () => {
    const showAssetsView = vi.fn();
    const { dialog } = openPicker({ assets: [], showAssetsView });
    expect(within(dialog).getByText('No uploaded assets yet.')).toBeTruthy();
    fireEvent.change(within(dialog).getByLabelText('Direct URL'), { target: { value: '   ' } });
    expect((within(dialog).getByRole('button', { name: 'Use URL' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Open Assets' }));
    expect(showAssetsView).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('uploads one chosen file, empties the chooser, and hands the uploaded path on', async () => {
    const uploadForPicker = vi.fn(async () => '/media/new.png');
    const { onPick, dialog } = openPicker({ uploadForPicker });
    const chooser = dialog.querySelector('input[type="file"]') as HTMLInputElement;
    expect(chooser.accept).toBe('image/*,video/*');
    expect(chooser.multiple).toBe(false);
    const clicked = vi.spyOn(chooser, 'click');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Upload New' }));
    expect(clicked).toHaveBeenCalled();
    const file = new File(['png'], 'new.png', { type: 'image/png' });
    await act(async () => {
      fireEvent.change(chooser, { target: { files: [file] } });
    });
    expect(uploadForPicker).toHaveBeenCalledWith(file);
    expect(chooser.value).toBe('');
    expect(onPick).toHaveBeenCalledWith('/media/new.png');
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
