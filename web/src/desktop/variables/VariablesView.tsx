// Variables: the read-only system variables and the user variables, in two tabs; user variables
// are created, edited and renamed through the variable editor dialog and deleted from their row.
import { useId, useRef, type KeyboardEvent, type ReactNode } from 'react';
import type { VariableEntry } from '../../core/types';
import { Button } from '../../ui/Button';
import { ErrorLine, NoticeLine } from '../../ui/StatusLine';
import type { VariablesTab, VariablesViewProps } from '../model/useVariablesModel';
import { ViewHeader } from '../ViewHeader';
import '../DataView.css';
import './VariablesView.css';

const TABS: ReadonlyArray<{ tab: VariablesTab; label: string }> = [
  { tab: 'system', label: 'System Vars' },
  { tab: 'user', label: 'User Vars' },
];

function ValueCell({ value }: { value: string }) {
  return value === '' ? (
    <code className="data-table__code data-table__code--empty">(empty)</code>
  ) : (
    <code className="data-table__code">{value}</code>
  );
}

interface VariableTableProps {
  lastColumn: string;
  rows: VariableEntry[];
  emptyText: string;
  lastCell(entry: VariableEntry): ReactNode;
}

function VariableTable({ lastColumn, rows, emptyText, lastCell }: VariableTableProps) {
  return (
    <table className="data-table variables-table">
      <thead>
        <tr>
          <th scope="col">Variable</th>
          <th scope="col">Value</th>
          <th scope="col" className="variables-table__last-head">
            {lastColumn}
          </th>
        </tr>
      </thead>
      <tbody>
        {rows.length === 0 ? (
          <tr className="data-table__empty">
            <td colSpan={3}>{emptyText}</td>
          </tr>
        ) : (
          rows.map((entry, index) => (
            <tr key={`${index}:${entry.name}`}>
              <td className="variables-table__name">{entry.name}</td>
              <td>
                <ValueCell value={entry.value} />
              </td>
              <td>{lastCell(entry)}</td>
            </tr>
          ))
        )}
      </tbody>
    </table>
  );
}

function SystemTable({ rows }: { rows: VariableEntry[] }) {
  return (
    <VariableTable
      lastColumn="Scope"
      rows={rows}
      emptyText="No system variables available."
      lastCell={() => <span className="variables-table__scope">System</span>}
    />
  );
}

function UserTable(props: VariablesViewProps) {
  return (
    <VariableTable
      lastColumn="Actions"
      rows={props.userVariables}
      emptyText="No user variables yet. Add one to use in button functions and auto switching."
      lastCell={(entry) => {
        const isDeleting = props.deletingVariableName === entry.name;
        return (
          <span className="variables-table__actions">
            <Button
              size="small"
              aria-label={`Edit ${entry.name}`}
              disabled={props.isSavingVariable}
              onClick={() => props.startVariableEdit(entry)}
            >
              Edit
            </Button>
            <Button
              size="small"
              variant="danger"
              aria-label={`Delete ${entry.name}`}
              disabled={isDeleting || props.isSavingVariable}
              onClick={() => void props.removeVariable(entry.name)}
            >
              {isDeleting ? 'Deleting...' : 'Delete'}
            </Button>
          </span>
        );
      }}
    />
  );
}

export function VariablesView(props: VariablesViewProps) {
  const baseId = useId();
  const tabRefs = useRef<Array<HTMLButtonElement | null>>([]);
  const tabId = (tab: VariablesTab) => `${baseId}-${tab}-tab`;
  const panelId = `${baseId}-panel`;
  const active = props.variablesTab;

  // Arrow keys, Home and End move between the tabs, as in any tab list.
  const onTabKey = (event: KeyboardEvent<HTMLButtonElement>, index: number) => {
    const last = TABS.length - 1;
    const next =
      event.key === 'ArrowRight' ? (index === last ? 0 : index + 1)
      : event.key === 'ArrowLeft' ? (index === 0 ? last : index - 1)
      : event.key === 'Home' ? 0
      : event.key === 'End' ? last
      : -1;
    if (next < 0) return;
    event.preventDefault();
    props.setVariablesTab(TABS[next].tab);
    tabRefs.current[next]?.focus();
  };

  return (
    <div className="view-body variables-view">
      <div className="data-view__top">
        <ViewHeader
          title="Variables"
          lead="System vars are read-only. User vars are editable and can be used in button actions and auto switching rules."
        />
        <div className="data-view__actions">
          <Button
            disabled={props.isLoadingVariables || props.isSavingVariable}
            onClick={() => void props.loadVariables(true)}
          >
            {props.isLoadingVariables ? 'Refreshing...' : 'Refresh'}
          </Button>
          <Button variant="primary" disabled={props.isSavingVariable} onClick={props.openCreateVariableModal}>
            Add Variable
          </Button>
        </div>
      </div>

      <div className="variables-tabs" role="tablist" aria-label="Variable scope">
        {TABS.map(({ tab, label }, index) => (
          <button
            key={tab}
            ref={(element) => {
              tabRefs.current[index] = element;
            }}
            id={tabId(tab)}
            type="button"
            role="tab"
            className={`variables-tabs__tab${tab === active ? ' variables-tabs__tab--active' : ''}`}
            aria-selected={tab === active}
            aria-controls={panelId}
            tabIndex={tab === active ? 0 : -1}
            onClick={() => props.setVariablesTab(tab)}
            onKeyDown={(event) => onTabKey(event, index)}
          >
            {label}
          </button>
        ))}
      </div>

      <section className="variables-panel" id={panelId} role="tabpanel" aria-labelledby={tabId(active)}>
        <h2 className="variables-panel__title">{active === 'system' ? 'System Variables' : 'User Variables'}</h2>
        <div className="data-table-frame">
          {active === 'system' ? <SystemTable rows={props.systemVariables} /> : <UserTable {...props} />}
        </div>
      </section>

      <div className="data-view__lines">
        <NoticeLine text={props.variablesNotice} />
        <ErrorLine text={props.variablesError} />
      </div>
    </div>
  );
}
