// The Variables view and its dialog: the variables snapshot, its start-up load, its refresh every
// 3000 ms while the view shows (first run one period after it opens), the tabs, and creating,
// editing, renaming and deleting user variables through the dialog. Every reply of a change is the
// whole snapshot after it.
import { useCallback, useRef, useState } from 'react';
import { failureText, invokeCommand } from '../../core/commands';
import { VARIABLE_VALUE_MAX_LENGTH, VARIABLES_REFRESH_MS } from '../../core/constants';
import type { DesktopView } from '../../core/desktopUiStore';
import { isValidVariableName, normalizeVariableNameInput } from '../../core/input';
import { normalizeVariablesSnapshot } from '../../core/replies';
import type { VariableEntry, VariablesSnapshot } from '../../core/types';
import { cutCodePoints } from '../../core/values';
import { runLoad } from './runLoad';
import { useQuietState } from './useQuietState';
import { useRepeatingTask } from './useRepeatingTask';

export const VARIABLES_LOAD_FAILED = 'Could not load variables.';
export const VARIABLE_SAVE_FAILED = 'Could not save variable.';
export const VARIABLE_DELETE_FAILED = 'Could not delete variable.';

export type VariablesTab = 'system' | 'user';

export const variableDeleteQuestion = (name: string) => `Delete variable "${name}"? This cannot be undone.`;

export interface VariablesViewProps {
  isLoadingVariables: boolean;
  isSavingVariable: boolean;
  loadVariables(showLoading: boolean): Promise<void>;
  openCreateVariableModal(): void;
  variablesTab: VariablesTab;
  setVariablesTab(tab: VariablesTab): void;
  systemVariables: VariableEntry[];
  userVariables: VariableEntry[];
  startVariableEdit(entry: VariableEntry): void;
  removeVariable(name: string): Promise<void>;
  deletingVariableName: string;
  variablesNotice: string;
  variablesError: string;
}

export interface VariableModalProps {
  isOpen: boolean;
  isEditingVariable: boolean;
  editingVariableName: string;
  variableNameInput: string;
  setVariableNameInput(text: string): void;
  variableValueInput: string;
  setVariableValueInput(text: string): void;
  saveVariable(): Promise<void>;
  variableSubmitDisabled: boolean;
  closeVariableModal(): void;
  isSavingVariable: boolean;
  // A refused save, shown inside the dialog.
  variableDialogError: string;
}

export function useVariablesModel(activeView: DesktopView) {
  // Refreshed every 3000 ms while the view shows: an unchanged reply renders nothing.
  const [snapshot, setSnapshot] = useQuietState<VariablesSnapshot | null>(null);
  const [isLoadingVariables, setIsLoadingVariables] = useState(false);
  const [isSavingVariable, setIsSavingVariable] = useState(false);
  const [variablesNotice, setVariablesNotice] = useState('');
  const [variablesError, setVariablesError] = useQuietState('');
  const [isVariableModalOpen, setVariableModalOpen] = useState(false);
  const [editingVariableName, setEditingVariableName] = useState('');
  const [variableNameInput, setVariableNameText] = useState('');
  const [variableValueInput, setVariableValueText] = useState('');
  const [variableDialogError, setVariableDialogError] = useState('');
  const [variablesTab, setVariablesTab] = useState<VariablesTab>('system');
  const [deletingVariableName, setDeletingVariableName] = useState('');
  const dialog = useRef({ isOpen: false, editingVariableName: '', variableNameInput: '', variableValueInput: '' });
  dialog.current = { isOpen: isVariableModalOpen, editingVariableName, variableNameInput, variableValueInput };

  const loadVariables = useCallback(
    (showLoading: boolean) =>
      runLoad(() => invokeCommand('get_variables_snapshot'), {
        apply: (reply) => setSnapshot(normalizeVariablesSnapshot(reply)),
        setError: setVariablesError,
        fixedText: VARIABLES_LOAD_FAILED,
        setLoading: showLoading ? setIsLoadingVariables : undefined,
      }),
    [setSnapshot, setVariablesError],
  );

  useRepeatingTask(() => void loadVariables(false), VARIABLES_REFRESH_MS, { active: activeView === 'variables' });

  const closeVariableModal = useCallback(() => {
    setVariableModalOpen(false);
    setEditingVariableName('');
    setVariableNameText('');
    setVariableValueText('');
    setVariableDialogError('');
  }, []);

  const openDialog = (name: string, value: string) => {
    setEditingVariableName(name);
    setVariableNameText(name);
    setVariableValueText(value);
    setVariableDialogError('');
    setVariablesError('');
    setVariablesNotice('');
    setVariableModalOpen(true);
  };

  const saveVariable = useCallback(async () => {
    const { editingVariableName: previousName, variableNameInput: name, variableValueInput: value } = dialog.current;
    if (!isValidVariableName(name)) return;
    setIsSavingVariable(true);
    setVariableDialogError('');
    setVariablesError('');
    setVariablesNotice('');
    try {
      const reply = await invokeCommand('upsert_user_variable', {
        name,
        value: cutCodePoints(value, VARIABLE_VALUE_MAX_LENGTH),
        previousName: previousName === '' ? null : previousName,
      });
      setSnapshot(normalizeVariablesSnapshot(reply));
      setVariablesNotice(`${previousName === '' ? 'Created' : 'Updated'} ${name}.`);
      closeVariableModal();
    } catch (error) {
      // The dialog stays open with its fields and says why, where the user is looking.
      setVariableDialogError(failureText(error, VARIABLE_SAVE_FAILED));
      setVariablesNotice('');
    } finally {
      setIsSavingVariable(false);
    }
  }, [closeVariableModal, setSnapshot, setVariablesError]);

  const removeVariable = useCallback(
    async (name: string) => {
      if (!window.confirm(variableDeleteQuestion(name))) return;
      setDeletingVariableName(name);
      setVariablesError('');
      setVariablesNotice('');
      try {
        setSnapshot(normalizeVariablesSnapshot(await invokeCommand('delete_user_variable', { name })));
        const open = dialog.current;
        if (open.isOpen && open.editingVariableName === name) closeVariableModal();
        setVariablesNotice(`Deleted ${name}.`);
      } catch (error) {
        setVariablesError(failureText(error, VARIABLE_DELETE_FAILED));
        setVariablesNotice('');
      } finally {
        setDeletingVariableName('');
      }
    },
    [closeVariableModal, setSnapshot, setVariablesError],
  );

  const variableModalProps: VariableModalProps = {
    isOpen: isVariableModalOpen,
    isEditingVariable: editingVariableName !== '',
    editingVariableName,
    variableNameInput,
    setVariableNameInput: (text) => setVariableNameText(normalizeVariableNameInput(text)),
    variableValueInput,
    setVariableValueInput: (text) => setVariableValueText(cutCodePoints(text, VARIABLE_VALUE_MAX_LENGTH)),
    saveVariable,
    variableSubmitDisabled: isSavingVariable || !isValidVariableName(variableNameInput),
    closeVariableModal,
    isSavingVariable,
    variableDialogError,
  };

  const variablesViewProps: VariablesViewProps = {
    isLoadingVariables,
    isSavingVariable,
    loadVariables,
    openCreateVariableModal: () => openDialog('', ''),
    variablesTab,
    setVariablesTab,
    systemVariables: snapshot?.systemVariables ?? [],
    userVariables: snapshot?.userVariables ?? [],
    startVariableEdit: (entry) => openDialog(entry.name, cutCodePoints(entry.value, VARIABLE_VALUE_MAX_LENGTH)),
    removeVariable,
    deletingVariableName,
    variablesNotice,
    variablesError,
  };

  return {
    snapshot,
    setSnapshot,
    userVariableNames: (snapshot?.userVariables ?? []).map((entry) => entry.name),
    setIsSavingVariable,
    setVariablesNotice,
    setVariablesError,
    setVariableModalOpen,
    setEditingVariableName,
    loadVariables,
    variablesViewProps,
    variableModalProps,
  };
}
