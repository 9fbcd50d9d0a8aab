// PLUG-IN POINT: the Variables view (system and user variables).
import type { VariablesViewProps } from '../model/useVariablesModel';
import { ViewHeader } from '../ViewHeader';

export function VariablesView(_props: VariablesViewProps) {
  return (
    <div className="view-body">
      <ViewHeader
        title="Variables"
        lead="System vars are read-only. User vars are editable and can be used in button actions and auto switching rules."
      />
    </div>
  );
}
