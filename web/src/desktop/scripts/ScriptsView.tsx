// PLUG-IN POINT: the Scripts view (saved scripts, the draft and its test run).
import type { ScriptsViewProps } from '../model/useScriptsModel';
import { ViewHeader } from '../ViewHeader';

export function ScriptsView(_props: ScriptsViewProps) {
  return (
    <div className="view-body">
      <ViewHeader title="Scripts" lead="Create reusable scripts and link them to layout button triggers." />
    </div>
  );
}
