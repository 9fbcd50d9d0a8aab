// The variable editor: name and value fields with their rules; Enter in a field submits like the
// submit button. A refused save says so inside the dialog. Opening it and saving are the Variables
// view's.
import { Button } from '../../ui/Button';
import { DialogFrame } from '../../ui/DialogFrame';
import { ErrorLine } from '../../ui/StatusLine';
import { TextField } from '../../ui/TextField';
import type { VariableModalProps } from '../model/useVariablesModel';

// What "Cancel" does: nothing while a save runs.
export function cancelVariableEditor(props: VariableModalProps): void {
  if (!props.isSavingVariable) props.closeVariableModal();
}

export function VariableEditorDialog(props: VariableModalProps) {
  if (!props.isOpen) return null;
  return (
    <DialogFrame
      label="Variable editor"
      onClose={() => cancelVariableEditor(props)}
      onSubmit={() => {
        if (!props.variableSubmitDisabled) void props.saveVariable();
      }}
    >
      <h2 className="dialog-box__title">
        {props.isEditingVariable ? `Edit ${props.editingVariableName}` : 'Create User Variable'}
      </h2>
      <p className="dialog-box__lead">Names are uppercase and can contain A-Z, 0-9, and _ only.</p>
      <div className="dialog-box__fields">
        <TextField
          label="Variable name"
          value={props.variableNameInput}
          onChange={props.setVariableNameInput}
          placeholder="PROJECT_NAME"
          autoCapitalize="characters"
          monospace
        />
        <TextField
          label="Variable value"
          value={props.variableValueInput}
          onChange={props.setVariableValueInput}
          placeholder="String value"
        />
      </div>
      <ErrorLine text={props.variableDialogError} />
      <div className="dialog-box__actions">
        <Button disabled={props.isSavingVariable} onClick={props.closeVariableModal}>
          Cancel
        </Button>
        <Button type="submit" variant="primary" disabled={props.variableSubmitDisabled}>
          {props.isEditingVariable ? 'Save Variable' : 'Create Variable'}
        </Button>
      </div>
    </DialogFrame>
  );
}
