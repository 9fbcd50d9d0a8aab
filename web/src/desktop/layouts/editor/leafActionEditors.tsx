// The fields of the seven single-step action types, one component each in a table typed by those
// types, and what every action editor shares: its environment, the change reporter of an action at
// an address, and the type choice's options. Every editor reports whole actions of its own type;
// results that arrive later (a picked file, an uploaded asset) are applied to the action they were
// asked for, wherever the selection has moved meanwhile.
import { useRef, type ComponentType } from 'react';
import { ACTION_TYPES, formatArgs, GRID_LEAF_ACTION_TYPES, parseArgs } from '../../../core/actions';
import { VARIABLE_VALUE_MAX_LENGTH } from '../../../core/constants';
import { normalizeVariableNameInput } from '../../../core/input';
import type {
  ActionOfType,
  GridAction,
  GridActionType,
  GridLeafAction,
  GridLeafActionType,
  UserScript,
} from '../../../core/types';
import { cutCodePoints } from '../../../core/values';
import { Button } from '../../../ui/Button';
import { SelectField, type SelectOption } from '../../SelectField';
import { TextField } from '../../../ui/TextField';
import { useTypedText } from '../../../ui/useTypedText';
import type { ActionAddress } from '../../model/layoutEdits';
import type { AssetUrlPickerTarget } from '../../model/useAssetUrlPicker';
import { NumberField } from './NumberField';
import './actionEditors.css';

// What every action editor may use besides its action.
export interface ActionEditorEnv {
  disabled: boolean;
  variableNames: readonly string[];
  scripts: readonly UserScript[];
  // False where there is no picker to ask (the buttons that open one are disabled).
  hasPicker: boolean;
  patchActionAt(address: ActionAddress, change: (action: GridAction) => GridAction): void;
  pickLaunchCommandPath(): Promise<string | null>;
  openAssetUrlPicker(target: AssetUrlPickerTarget): void;
  uploadAssetForUrlField(files: readonly File[], receiver: (urlPath: string) => void): void;
  requestScriptsView(): void;
  // The address an asset is stored under in an open-URL action.
  toOpenUrlAddress(url: string): string;
}

export type ActionChange<A> = A | ((current: A) => A);

export interface ActionEditorProps<A extends GridAction> {
  action: A;
  address: ActionAddress;
  // Makes the editor's element ids unique per key, trigger and step.
  idPrefix: string;
  env: ActionEditorEnv;
  onChange(change: ActionChange<A>): void;
}

// The change reporter of an action at an address: it only ever replaces an action of the same type,
// so a late result for an action whose type was changed meanwhile is dropped.
export function changeAt<A extends GridAction>(
  env: ActionEditorEnv,
  address: ActionAddress,
  type: A['type'],
): (change: ActionChange<A>) => void {
  return (change) =>
    env.patchActionAt(address, (current) => {
      if (current.type !== type) return current;
      return typeof change === 'function' ? change(current as A) : change;
    });
}

export function actionTypeOptions(types: readonly GridActionType[], scripts: readonly unknown[]): SelectOption<GridActionType>[] {
  return types.map((type) => ({
    value: type,
    label: ACTION_TYPES[type].optionLabel,
    disabled: type === 'run_script' && scripts.length === 0,
  }));
}

export const LEAF_ACTION_TYPES: readonly GridLeafActionType[] = GRID_LEAF_ACTION_TYPES;

// ---- Single-step editors ----

function NoFields() {
  return null;
}

function BrightnessAdjustEditor({ action, env, onChange }: ActionEditorProps<ActionOfType<'brightness_adjust'>>) {
  return (
    <NumberField
      label="Brightness delta (-100 to 100)"
      min={-100}
      max={100}
      value={action.delta}
      disabled={env.disabled}
      onValue={(delta) => onChange({ ...action, delta })}
    />
  );
}

function BrightnessSetEditor({ action, env, onChange }: ActionEditorProps<ActionOfType<'brightness_set'>>) {
  return (
    <NumberField
      label="Brightness value (0 to 100)"
      min={0}
      max={100}
      value={action.value}
      disabled={env.disabled}
      onValue={(value) => onChange({ ...action, value })}
    />
  );
}

function OpenUrlEditor({ action, env, onChange }: ActionEditorProps<ActionOfType<'open_url'>>) {
  const fileRef = useRef<HTMLInputElement>(null);
  const takeAsset = (url: string) => onChange((current) => ({ ...current, url: env.toOpenUrlAddress(url) }));
  return (
    <div className="action-fields">
      <TextField
        label="URL"
        value={action.url}
        placeholder="https://example.com"
        disabled={env.disabled}
        onChange={(url) => onChange({ ...action, url })}
      />
      <div className="action-fields__buttons">
        <Button
          size="small"
          disabled={env.disabled || !env.hasPicker}
          onClick={() => env.openAssetUrlPicker({ title: 'Choose URL Or Asset', currentValue: action.url, onPick: takeAsset })}
        >
          Pick Asset
        </Button>
        <Button size="small" disabled={env.disabled} onClick={() => fileRef.current?.click()}>
          Upload
        </Button>
        <input
          ref={fileRef}
          className="visually-hidden"
          type="file"
          accept="image/*,video/*"
          tabIndex={-1}
          aria-hidden="true"
          onChange={(event) => {
            const files = Array.from(event.target.files ?? []).slice(0, 1);
            // Emptied after every choice, so the same file can be picked again.
            event.target.value = '';
            env.uploadAssetForUrlField(files, takeAsset);
          }}
        />
      </div>
    </div>
  );
}

function LaunchAppEditor({ action, env, onChange }: ActionEditorProps<ActionOfType<'launch_app'>>) {
  const argsText = useTypedText(formatArgs(action.args));
  const browse = async () => {
    const path = await env.pickLaunchCommandPath();
    if (path !== null) onChange((current) => ({ ...current, command: path }));
  };
  return (
    <div className="action-fields">
      <div className="action-fields__with-button">
        <TextField
          label="Command / app path"
          value={action.command}
          placeholder="notepad.exe"
          disabled={env.disabled}
          onChange={(command) => onChange({ ...action, command })}
        />
        <Button size="small" disabled={env.disabled || !env.hasPicker} onClick={() => void browse()}>
          Browse...
        </Button>
      </div>
      <TextField
        label="Arguments (comma-separated)"
        value={argsText.text}
        placeholder="--flag, value"
        disabled={env.disabled}
        {...argsText.fieldProps}
        onChange={(text) => {
          argsText.keep(text);
          onChange({ ...action, args: parseArgs(text) });
        }}
      />
    </div>
  );
}

function SetVariableEditor({ action, env, onChange }: ActionEditorProps<ActionOfType<'set_variable'>>) {
  const choices: SelectOption<string>[] = [
    { value: '', label: 'Pick user variable' },
    ...env.variableNames.map((name) => ({ value: name, label: name })),
  ];
  return (
    <div className="action-fields">
      <div className="action-fields__pair">
        <TextField
          label="Variable Name"
          value={action.name}
          placeholder="MY_FLAG"
          disabled={env.disabled}
          onChange={(text) => onChange({ ...action, name: normalizeVariableNameInput(text) })}
        />
        {env.variableNames.length > 0 ? (
          <SelectField
            className="action-fields__variable-choice"
            label="Pick user variable"
            hideLabel
            value={env.variableNames.includes(action.name) ? action.name : ''}
            options={choices}
            disabled={env.disabled}
            onChange={(name) => {
              if (name !== '') onChange({ ...action, name });
            }}
          />
        ) : null}
      </div>
      <TextField
        label="Variable Value"
        value={action.value}
        placeholder="true"
        disabled={env.disabled}
        onChange={(text) => onChange({ ...action, value: cutCodePoints(text, VARIABLE_VALUE_MAX_LENGTH) })}
      />
    </div>
  );
}

function RunScriptEditor({ action, env, onChange }: ActionEditorProps<ActionOfType<'run_script'>>) {
  const options: SelectOption<string>[] = [
    { value: '', label: 'Select a script' },
    ...env.scripts.map((script) => ({ value: script.id, label: `${script.name} (${script.language})` })),
  ];
  const known = env.scripts.some((script) => script.id === action.scriptId);
  return (
    <div className="action-fields__with-button">
      <SelectField
        label="Script"
        value={known ? action.scriptId : ''}
        options={options}
        disabled={env.disabled}
        onChange={(scriptId) => onChange({ ...action, scriptId })}
      />
      <Button size="small" variant="ghost" onClick={env.requestScriptsView}>
        Manage Scripts
      </Button>
    </div>
  );
}

export type EditorComponents<T extends GridActionType> = {
  readonly [K in T]: ComponentType<ActionEditorProps<ActionOfType<K>>>;
};

export const LEAF_ACTION_EDITORS: EditorComponents<GridLeafActionType> = {
  none: NoFields,
  brightness_adjust: BrightnessAdjustEditor,
  brightness_set: BrightnessSetEditor,
  open_url: OpenUrlEditor,
  launch_app: LaunchAppEditor,
  set_variable: SetVariableEditor,
  run_script: RunScriptEditor,
};

// The fields of a single-step action (a trigger's own, or a step's).
export function LeafActionEditor(props: ActionEditorProps<GridLeafAction>) {
  const Editor = LEAF_ACTION_EDITORS[props.action.type] as ComponentType<ActionEditorProps<GridLeafAction>>;
  return <Editor {...props} />;
}
