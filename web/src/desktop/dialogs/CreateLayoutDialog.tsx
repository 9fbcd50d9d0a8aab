// The frame of "Create New Layout": the name field and its buttons. Opening it with a proposed name
// and creating the layout are the Layouts view's.
import { useRef } from 'react';
import { Button } from '../../ui/Button';
import { DialogFrame } from '../../ui/DialogFrame';
import { TextField } from '../../ui/TextField';
import type { CreateLayoutModalProps } from '../model/useLayoutsModel';

export function CreateLayoutDialog(props: CreateLayoutModalProps) {
  const fieldRef = useRef<HTMLInputElement>(null);
  if (!props.isOpen) return null;
  return (
    <DialogFrame label="Create layout" onClose={props.closeCreateLayoutModal} initialFocus={fieldRef}>
      <h2 className="dialog-box__title">Create New Layout</h2>
      <p className="dialog-box__lead">Choose a name and start editing immediately.</p>
      <TextField
        label="Layout name"
        inputRef={fieldRef}
        value={props.newLayoutName}
        onChange={props.setNewLayoutName}
        placeholder="My Layout"
      />
      <div className="dialog-box__actions">
        <Button onClick={props.closeCreateLayoutModal}>Cancel</Button>
        <Button
          variant="primary"
          disabled={props.newLayoutName.trim() === ''}
          onClick={() => props.createLayout(props.newLayoutName)}
        >
          Create
        </Button>
      </div>
    </DialogFrame>
  );
}
