// The frame of "Create New Layout": the name field and its buttons; Enter in the field creates.
// Opening it with a proposed name and creating the layout are the Layouts view's.
import { Button } from '../../ui/Button';
import { DialogFrame } from '../../ui/DialogFrame';
import { ErrorLine } from '../../ui/StatusLine';
import { TextField } from '../../ui/TextField';
import type { CreateLayoutModalProps } from '../model/useLayoutsModel';

export function CreateLayoutDialog(props: CreateLayoutModalProps) {
  if (!props.isOpen) return null;
  const canCreate = props.newLayoutName.trim() !== '';
  return (
    <DialogFrame
      label="Create layout"
      onClose={props.closeCreateLayoutModal}
      onSubmit={() => {
        if (canCreate) props.createLayout(props.newLayoutName);
      }}
    >
      <h2 className="dialog-box__title">Create New Layout</h2>
      <p className="dialog-box__lead">Choose a name and start editing immediately.</p>
      <TextField label="Layout name" value={props.newLayoutName} onChange={props.setNewLayoutName} placeholder="My Layout" />
      <ErrorLine text={props.createLayoutError} />
      <div className="dialog-box__actions">
        <Button onClick={props.closeCreateLayoutModal}>Cancel</Button>
        <Button type="submit" variant="primary" disabled={!canCreate}>
          Create
        </Button>
      </div>
    </DialogFrame>
  );
}
