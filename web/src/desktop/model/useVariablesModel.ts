// PLUG-IN POINT of the Variables view and its dialog: the variables snapshot, its start-up load,
// its refresh every 3000 ms while the view shows (first run one period after it opens), and the
// dialog's fields. The view adds opening the dialog, saving and deleting here.
import { useCallback, useState } from 'react';
import { invokeCommand } from '../../core/commands';
import { VARIABLE_VALUE_MAX_LENGTH, VARIABLES_REFRESH_MS } from '../../core/constants';
import type { DesktopView } from '../../core/desktopUiStore';
import { isValidVariableName, normalizeVariableNameInput } from '../../core/input';
import { normalizeVariablesSnapshot } from '../../core/replies';
import type { VariableEntry, VariablesSnapshot } from '../../core/types';
import { cutCodePoints } from '../../core/values';
import { runLoad } from './runLoad';
import { useRepeatingTask } from './useRepeatingTask';

export const VARIABLES_LOAD_FAILED = 'Could not load variables.';

export interface VariablesViewProps {
  isLoadingVariables: boolean;
  isSavingVariable: boolean;
  loadVariables(showLoading: boolean): Promise<void>;
  systemVariables: VariableEntry[];
  userVariables: VariableEntry[];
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
  saveVariable(): void;
  variableSubmitDisabled: boolean;
  closeVariableModal(): void;
  isSavingVariable: boolean;
}

export function useVariablesModel(activeView: DesktopView) {
  const [snapshot, setSnapshot] = useState<VariablesSnapshot | null>(null);
  const [isLoadingVariables, setIsLoadingVariables] = useState(false);
  const [isSavingVariable, setIsSavingVariable] = useState(false);
  const [variablesNotice, setVariablesNotice] = useState('');
  const [variablesError, setVariablesError] = useState('');
  const [isVariableModalOpen, setVariableModalOpen] = useState(false);
  const [editingVariableName, setEditingVariableName] = useState('');
  const [variableNameInput, setVariableNameText] = useState('');
  const [variableValueInput, setVariableValueText] = useState('');

  const loadVariables = useCallback(
    (showLoading: boolean) =>
      runLoad(() => invokeCommand('get_variables_snapshot'), {
        apply: (reply) => setSnapshot(normalizeVariablesSnapshot(reply)),
        setError: setVariablesError,
        fixedText: VARIABLES_LOAD_FAILED,
        setLoading: showLoading ? setIsLoadingVariables : undefined,
      }),
    [],
  );

  useRepeatingTask(() => void loadVariables(false), VARIABLES_REFRESH_MS, { active: activeView === 'variables' });

  const closeVariableModal = useCallback(() => {
    setVariableModalOpen(false);
    setEditingVariableName('');
    setVariableNameText('');
    setVariableValueText('');
  }, []);

  const variableModalProps: VariableModalProps = {
    isOpen: isVariableModalOpen,
    isEditingVariable: editingVariableName !== '',
    editingVariableName,
    variableNameInput,
    setVariableNameInput: (text) => setVariableNameText(normalizeVariableNameInput(text)),
    variableValueInput,
    setVariableValueInput: (text) => setVariableValueText(cutCodePoints(text, VARIABLE_VALUE_MAX_LENGTH)),
    // Saving (create, update or rename) belongs to the Variables view.
    saveVariable: () => undefined,
    variableSubmitDisabled: isSavingVariable || !isValidVariableName(variableNameInput),
    closeVariableModal,
    isSavingVariable,
  };

  const variablesViewProps: VariablesViewProps = {
    isLoadingVariables,
    isSavingVariable,
    loadVariables,
    systemVariables: snapshot?.systemVariables ?? [],
    userVariables: snapshot?.userVariables ?? [],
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
