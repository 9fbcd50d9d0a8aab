// The create dialog: its name field and error line, and creating the layout, a copy of the open
// one appended last and opened in the editor. The automatic push sends it.
import { useState } from 'react';
import { createLayoutId } from '../../core/ids';
import { cutCodePoints } from '../../core/values';
import { appendLayoutCopy, LAYOUT_NAME_MAX_LENGTH, proposedLayoutName } from './layoutEdits';
import type { GridCopy } from './useLayoutEdits';
import { selectedLayoutOf, type LayoutSelection } from './useLayoutSelection';

export interface CreateLayoutModalProps {
  isOpen: boolean;
  newLayoutName: string;
  setNewLayoutName(text: string): void;
  createLayout(name: string): void;
  closeCreateLayoutModal(): void;
  // Why the layout could not be created, shown inside the dialog.
  createLayoutError: string;
}

export function useCreateLayoutDialog(copy: GridCopy, selection: LayoutSelection) {
  const { storeRef, updateGridStore, setGridNotice, setGridError } = copy;
  const { selectedIdRef, showEditorFor } = selection;
  const [isCreateLayoutOpen, setCreateLayoutOpen] = useState(false);
  const [newLayoutName, setNewLayoutNameText] = useState('');
  const [createLayoutError, setCreateLayoutError] = useState('');

  const closeCreateLayoutModal = () => {
    setCreateLayoutOpen(false);
    setNewLayoutNameText('');
    setCreateLayoutError('');
  };

  const createLayout = (name: string) => {
    const store = storeRef.current;
    if (!store) return;
    const base = selectedLayoutOf(store, selectedIdRef.current)?.layout;
    if (!base) {
      setCreateLayoutError('No base layout is available to clone.');
      return;
    }
    const created = appendLayoutCopy(store, base, name, createLayoutId());
    updateGridStore(() => created.store);
    showEditorFor(created.layout.id);
    setGridNotice('New layout created.');
    closeCreateLayoutModal();
  };

  const createLayoutModalProps: CreateLayoutModalProps = {
    isOpen: isCreateLayoutOpen,
    newLayoutName,
    setNewLayoutName: (text) => setNewLayoutNameText(cutCodePoints(text, LAYOUT_NAME_MAX_LENGTH)),
    createLayout,
    closeCreateLayoutModal,
    createLayoutError,
  };

  return {
    createLayoutModalProps,
    // Proposes "Layout {n + 1}" unless a name is given.
    openCreateLayoutModal: (proposedName?: string) => {
      setNewLayoutNameText(cutCodePoints(proposedName ?? proposedLayoutName(storeRef.current), LAYOUT_NAME_MAX_LENGTH));
      setCreateLayoutOpen(true);
      setCreateLayoutError('');
      setGridError('');
    },
  };
}
