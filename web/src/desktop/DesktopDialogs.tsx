// The editor's dialogs, in this order: create layout, variable editor, asset picker, QR code.
// Escape closes one dialog per key press, the first open one of the asset picker, the QR dialog,
// the variable editor and the create-layout dialog, exactly as its close button would; a dialog
// that is saving (a variable, an upload from the picker) stays open.
import { memo, useEffect, useRef } from 'react';
import { AssetUrlPickerDialog } from './dialogs/AssetUrlPickerDialog';
import { CreateLayoutDialog } from './dialogs/CreateLayoutDialog';
import { QrDialog } from './dialogs/QrDialog';
import { cancelVariableEditor, VariableEditorDialog } from './dialogs/VariableEditorDialog';
import type { DesktopModel } from './model/useDesktopModel';

const keepOpen = () => undefined;

// A closed dialog draws nothing, so while it stays closed nothing of its props needs a redraw.
const CreateLayout = memo(CreateLayoutDialog, (before, after) => !before.isOpen && !after.isOpen);
const VariableEditor = memo(VariableEditorDialog, (before, after) => !before.isOpen && !after.isOpen);
const AssetUrlPicker = memo(AssetUrlPickerDialog, (before, after) => !before.target && !after.target);
const Qr = memo(QrDialog, (before, after) => !before.target && !after.target);

// The close action for Escape, or null when no dialog is open.
export function escapeAction(model: DesktopModel): (() => void) | null {
  const { assetUrlPickerModalProps: picker, qrModalProps: qr, variableModalProps: variable } = model;
  if (picker.target) return picker.isUploadingAssets ? keepOpen : picker.closeAssetUrlPicker;
  if (qr.target) return qr.closeQr;
  if (variable.isOpen) return () => cancelVariableEditor(variable);
  if (model.createLayoutModalProps.isOpen) return model.createLayoutModalProps.closeCreateLayoutModal;
  return null;
}

export function DesktopDialogs({ model }: { model: DesktopModel }) {
  const latest = useRef(model);
  latest.current = model;

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      const close = escapeAction(latest.current);
      if (!close) return;
      event.preventDefault();
      close();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  return (
    <>
      <CreateLayout {...model.createLayoutModalProps} />
      <VariableEditor {...model.variableModalProps} />
      <AssetUrlPicker {...model.assetUrlPickerModalProps} />
      <Qr {...model.qrModalProps} />
    </>
  );
}
