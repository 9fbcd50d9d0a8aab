// The editor component of each of the nine action types, in one table typed by the action types so
// that none can be missing. The type choice's text, the default and the normaliser of each type are
// the core registry's (ACTION_TYPES); the component is this table's.
import type { ComponentType } from 'react';
import type { GridAction, GridActionType } from '../../../core/types';
import { LEAF_ACTION_EDITORS, type ActionEditorProps, type EditorComponents } from './leafActionEditors';
import { MultiActionEditor, MultiActionSwitchEditor } from './StepListEditors';

export const ACTION_EDITORS: EditorComponents<GridActionType> = {
  ...LEAF_ACTION_EDITORS,
  multi_action: MultiActionEditor,
  multi_action_switch: MultiActionSwitchEditor,
};

// The editor of any action, by its type.
export function ActionEditor(props: ActionEditorProps<GridAction>) {
  const Editor = ACTION_EDITORS[props.action.type] as ComponentType<ActionEditorProps<GridAction>>;
  return <Editor {...props} />;
}
