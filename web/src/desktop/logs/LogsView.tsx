// Logs: one row per logged button action, newest first, a page of 100 at a time, refreshed while
// the view shows. Rows are keyed by position: entry ids restart with each run of the program.
import { Fragment } from 'react';
import type { ActionLogEntry } from '../../core/types';
import { Button } from '../../ui/Button';
import { ErrorLine, NoticeLine } from '../../ui/StatusLine';
import { logsPaging } from '../model/logsPaging';
import type { LogsViewProps } from '../model/useActionLogs';
import { ViewHeader } from '../ViewHeader';
import { logKeyText, logTimeText } from './logRows';
import '../DataView.css';
import './LogsView.css';

const COLUMNS = ['Time', 'Layout', 'Key', 'Trigger', 'Action', 'Status', 'Message'];

// A trigger or action type that may wrap after its underscores ("multi_action_switch"), so the
// table fits the window and the message keeps its room; the text stays as it is.
function WrappingCode({ text }: { text: string }) {
  const parts = String(text).split('_');
  return (
    <code className="data-table__code">
      {parts.map((part, index) => (
        <Fragment key={index}>
          {index > 0 ? '_' : null}
          {index > 0 ? <wbr /> : null}
          {part}
        </Fragment>
      ))}
    </code>
  );
}

function LogRow({ entry }: { entry: ActionLogEntry }) {
  return (
    <tr>
      <td className="logs-table__time">{logTimeText(entry.timestampMs)}</td>
      <td>{entry.layoutName}</td>
      <td className="logs-table__key">{logKeyText(entry)}</td>
      <td>
        <WrappingCode text={entry.trigger} />
      </td>
      <td>
        <WrappingCode text={entry.actionType} />
      </td>
      <td>
        <span className={`logs-status logs-status--${entry.ok ? 'ok' : 'failed'}`}>{entry.ok ? 'OK' : 'Failed'}</span>
      </td>
      <td className="logs-table__message">{entry.resultMessage}</td>
    </tr>
  );
}

export function LogsView(props: LogsViewProps) {
  const loading = props.isLoadingActionLogs;
  const paging = logsPaging(props.logsPage, props.logsTotalPages, loading);

  return (
    <div className="view-body logs-view">
      <div className="data-view__top">
        <ViewHeader title="Logs" lead="Recent key events and executed actions. Page size: 100." />
        <div className="data-view__actions">
          <Button disabled={loading} onClick={() => void props.loadActionLogs(true)}>
            {loading ? 'Refreshing...' : 'Refresh'}
          </Button>
          <Button
            variant="danger"
            disabled={loading || props.logsTotalCount <= 0}
            onClick={() => void props.clearActionLogs()}
          >
            Clear
          </Button>
        </div>
      </div>

      <div className="data-table-frame">
        <table className="data-table logs-table" aria-label="Action log">
          <thead>
            <tr>
              {COLUMNS.map((column) => (
                <th key={column} scope="col">
                  {column}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {props.actionLogs.length === 0 ? (
              <tr className="data-table__empty">
                <td colSpan={COLUMNS.length}>No key activity yet.</td>
              </tr>
            ) : (
              props.actionLogs.map((entry, index) => <LogRow key={index} entry={entry} />)
            )}
          </tbody>
        </table>
      </div>

      <div className="logs-footer">
        <p className="logs-footer__total">Total logs: {props.logsTotalCount}</p>
        <div className="logs-pager" role="group" aria-label="Log pages">
          <Button size="small" disabled={!paging.canGoPrevious} onClick={() => props.goToLogsPage(props.logsPage - 1)}>
            Prev
          </Button>
          <span className="logs-pager__page" aria-live="polite">
            Page {props.logsPage} / {props.logsTotalPages}
          </span>
          <Button size="small" disabled={!paging.canGoNext} onClick={() => props.goToLogsPage(props.logsPage + 1)}>
            Next
          </Button>
        </div>
      </div>

      <div className="data-view__lines">
        <NoticeLine text={props.logsNotice} />
        <ErrorLine text={props.logsError} />
      </div>
    </div>
  );
}
