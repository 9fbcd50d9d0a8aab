// PLUG-IN POINT: the Logs view (the action-log table with paging and clearing).
import type { LogsViewProps } from '../model/useActionLogs';
import { ViewHeader } from '../ViewHeader';

export function LogsView(_props: LogsViewProps) {
  return (
    <div className="view-body">
      <ViewHeader title="Logs" lead="Recent key events and executed actions. Page size: 100." />
    </div>
  );
}
