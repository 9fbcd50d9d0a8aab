// The dialogs of the layout options menu: rename, grid size, set active and delete. Their field
// texts follow the open layout; closing clears the error line and keeps the texts.
import { memo, useCallback, useEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { Button } from '../../ui/Button';
import { DialogFrame } from '../../ui/DialogFrame';
import { ErrorLine } from '../../ui/StatusLine';
import { TextField } from '../../ui/TextField';
import { renameLayout, renamedName, sizeFieldValue, LAYOUT_NAME_MAX_LENGTH } from '../model/layoutEdits';
import type { LayoutSubview, LayoutViewModel } from '../model/useLayoutsModel';
import { cutCodePoints } from '../../core/values';
import type { SavedGridLayout } from '../../core/types';
import { NumberTextField } from './editor/NumberField';

export type OptionDialog = 'rename' | 'grid' | 'set_active' | 'delete';

const noop = () => undefined;

// A size field's text, and whether the browser could not read it as a number at all.
interface SizeText {
  text: string;
  unreadable: boolean;
}

const sizeText = (value: unknown): SizeText => ({ text: String(value), unreadable: false });

// The state of the option dialogs, kept by the Layouts view.
export function useOptionDialogs(layout: SavedGridLayout | null, subview: LayoutSubview) {
  const [open, setOpen] = useState<OptionDialog | null>(null);
  const [renameText, setRenameText] = useState('');
  const [columns, setColumns] = useState<SizeText>(sizeText(''));
  const [rows, setRows] = useState<SizeText>(sizeText(''));
  const [error, setError] = useState('');

  const id = layout?.id;
  const name = layout?.name;
  const layoutColumns = layout?.layout.columns;
  const layoutRows = layout?.layout.rows;
  useEffect(() => {
    setRenameText(name ?? '');
    setColumns(sizeText(layoutColumns ?? ''));
    setRows(sizeText(layoutRows ?? ''));
    setError('');
  }, [id, name, layoutColumns, layoutRows]);

  useEffect(() => {
    if (subview === 'editor') return;
    setOpen(null);
    setError('');
  }, [subview]);

  // Stable, so the editor's header is not drawn again for a keystroke elsewhere.
  const show = useCallback((dialog: OptionDialog) => {
    setError('');
    setOpen(dialog);
  }, []);
  const close = useCallback(() => {
    setOpen(null);
    setError('');
  }, []);

  return {
    open,
    show,
    close,
    renameText,
    setRenameText: (text: string) => setRenameText(cutCodePoints(text, LAYOUT_NAME_MAX_LENGTH)),
    columns,
    setColumns,
    rows,
    setRows,
    error,
    setError,
  };
}

export type OptionDialogsState = ReturnType<typeof useOptionDialogs>;

function SizeField({ label, value, onChange }: { label: string; value: SizeText; onChange(value: SizeText): void }) {
  return (
    <NumberTextField label={label} min={1} max={8} text={value.text} onText={(text, unreadable) => onChange({ text, unreadable })} />
  );
}

interface OptionDialogProps {
  label: string;
  title: string;
  onClose(): void;
  // The dialog's main action for Enter in a field; the confirm button is its submit button.
  onSubmit?: () => void;
  // While a push it started is out, Escape leaves the dialog open.
  busy?: boolean;
  initialFocus?: RefObject<HTMLElement>;
  confirm: ReactNode;
  children: ReactNode;
}

function OptionDialog({ label, title, onClose, onSubmit, busy = false, initialFocus, confirm, children }: OptionDialogProps) {
  return (
    <DialogFrame label={label} onClose={onClose} onEscape={busy ? noop : onClose} onSubmit={onSubmit} initialFocus={initialFocus}>
      <h2 className="dialog-box__title">{title}</h2>
      {children}
      <div className="dialog-box__actions">
        <Button onClick={onClose}>Cancel</Button>
        {confirm}
      </div>
    </DialogFrame>
  );
}

export interface LayoutOptionDialogsProps {
  model: LayoutViewModel;
  layout: SavedGridLayout;
  dialogs: OptionDialogsState;
}

function OpenOptionDialog({ model, layout, dialogs }: LayoutOptionDialogsProps) {
  const confirmRef = useRef<HTMLButtonElement>(null);
  const { gridStore, isSavingGrid, isLayoutEditMode } = model;
  const close = dialogs.close;

  switch (dialogs.open) {
    case 'rename': {
      const saveName = () => {
        if (!isLayoutEditMode) return;
        const name = renamedName(dialogs.renameText);
        if (name === null) {
          dialogs.setError('Layout name cannot be empty.');
          return;
        }
        model.updateGridStore((store) => renameLayout(store, layout.id, name));
        close();
      };
      return (
        <OptionDialog
          label="Rename layout"
          title="Rename Layout"
          onClose={close}
          onSubmit={saveName}
          confirm={
            <Button type="submit" variant="primary" disabled={!isLayoutEditMode}>
              Save Name
            </Button>
          }
        >
          <div className="dialog-box__fields">
            <TextField
              label="Layout name"
              value={dialogs.renameText}
              onChange={dialogs.setRenameText}
              placeholder="Layout name"
            />
          </div>
          <ErrorLine text={dialogs.error} />
        </OptionDialog>
      );
    }
    case 'grid': {
      const applySize = () => {
        if (!isLayoutEditMode) return;
        const columns = dialogs.columns.unreadable ? null : sizeFieldValue(dialogs.columns.text);
        const rows = dialogs.rows.unreadable ? null : sizeFieldValue(dialogs.rows.text);
        if (columns === null || rows === null) {
          dialogs.setError('Columns and rows must be valid numbers.');
          return;
        }
        model.updateSelectedLayoutDimensions(columns, rows);
        close();
      };
      return (
        <OptionDialog
          label="Change grid size"
          title="Change Grid Size"
          onClose={close}
          onSubmit={applySize}
          confirm={
            <Button type="submit" variant="primary" disabled={!isLayoutEditMode}>
              Apply Size
            </Button>
          }
        >
          <div className="dialog-box__fields layout-dialog__size">
            <SizeField label="Columns" value={dialogs.columns} onChange={dialogs.setColumns} />
            <SizeField label="Rows" value={dialogs.rows} onChange={dialogs.setRows} />
          </div>
          <ErrorLine text={dialogs.error} />
        </OptionDialog>
      );
    }
    case 'set_active':
      return (
        <OptionDialog
          label="Set active layout"
          title="Set As Active"
          onClose={close}
          busy={isSavingGrid}
          initialFocus={confirmRef}
          confirm={
            <Button
              ref={confirmRef}
              variant="primary"
              disabled={!gridStore || isSavingGrid}
              onClick={() => void model.markLayoutActive(layout.id).finally(close)}
            >
              Confirm
            </Button>
          }
        >
          <p className="dialog-box__lead">
            Make <strong>{layout.name}</strong> the active layout for connected clients?
          </p>
        </OptionDialog>
      );
    case 'delete':
      return (
        <OptionDialog
          label="Delete layout"
          title="Delete Layout"
          onClose={close}
          initialFocus={confirmRef}
          confirm={
            <Button
              ref={confirmRef}
              variant="danger"
              disabled={!gridStore || gridStore.layouts.length < 2 || isSavingGrid}
              onClick={() => {
                model.deleteSelectedLayout();
                close();
              }}
            >
              Delete
            </Button>
          }
        >
          <p className="dialog-box__lead">
            Delete <strong>{layout.name}</strong>? This will sync automatically.
          </p>
        </OptionDialog>
      );
    default:
      return null;
  }
}

// While no dialog is open nothing is drawn, so a keystroke in the editor draws nothing here.
export const LayoutOptionDialogs = memo(
  OpenOptionDialog,
  (before, after) => before.dialogs.open === null && after.dialogs.open === null,
);
