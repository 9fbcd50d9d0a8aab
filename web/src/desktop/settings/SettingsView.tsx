// Settings: the application (version, port, refresh, updates), launch at login and the action
// log's storage.
import { useId, type ReactNode } from 'react';
import { Button } from '../../ui/Button';
import { Card } from '../../ui/Card';
import { ErrorLine, NoticeLine, StatusLines } from '../../ui/StatusLine';
import type { SettingsViewProps } from '../model/useDesktopModel';
import { LastSyncedText } from '../LastSyncedText';
import { ViewHeader } from '../ViewHeader';
import './SettingsView.css';

function Fact({ name, value }: { name: string; value: ReactNode }) {
  return (
    <p className="settings-fact">
      {name}: <strong>{value}</strong>
    </p>
  );
}

export function SettingsView(props: SettingsViewProps) {
  const startupTitleId = useId();
  const startupStateId = useId();
  const totalCount = props.actionLogStats?.totalCount ?? 0;
  const storageBytes = props.actionLogStats?.storageBytes ?? 0;

  return (
    <div className="view-body settings-view">
      <ViewHeader title="Settings" lead="Desktop runtime information and system startup preferences." />

      <div className="settings-view__cards">
        <Card title="Application">
          <div className="settings-facts">
            <Fact name="Current version" value={props.appVersion} />
            <Fact name="Runtime port" value={props.serverInfo ? String(props.serverInfo.port) : '--'} />
            <Fact name="Last synced" value={<LastSyncedText clock={props.lastSynced} />} />
          </div>
          <div className="settings-actions">
            <Button disabled={props.loading} onClick={() => void props.refreshStatus(true)}>
              Refresh Now
            </Button>
            <Button
              variant="primary"
              disabled={props.isCheckingForUpdate}
              onClick={() => void props.checkForUpdatesManually()}
            >
              {props.isCheckingForUpdate ? 'Checking Updates...' : 'Check for Updates'}
            </Button>
          </div>
          <StatusLines>
            <NoticeLine text={props.updateNotice} />
            <ErrorLine text={props.updateError} />
          </StatusLines>
        </Card>

        <Card title="Launch on System Start" headingId={startupTitleId}>
          <p className={`settings-runtime settings-runtime--${props.running ? 'online' : 'offline'}`}>
            {props.running ? 'Runtime is online and accepting websocket clients.' : 'Runtime is currently unavailable.'}
          </p>
          <p className="card__lead">Startup launch is opt-in and can be changed any time.</p>
          <label className="settings-switch">
            <input
              type="checkbox"
              className="settings-switch__input"
              checked={props.autostartEnabled}
              disabled={props.isUpdatingStartup}
              aria-labelledby={`${startupTitleId} ${startupStateId}`}
              onChange={(event) => void props.toggleAutostart(event.target.checked)}
            />
            <span className="settings-switch__track" aria-hidden="true" />
            <span id={startupStateId} className="settings-switch__state">
              {props.autostartEnabled ? 'Enabled' : 'Disabled'}
            </span>
          </label>
        </Card>

        <Card title="Log Storage">
          <div className="settings-facts">
            <Fact name="Total entries" value={String(totalCount)} />
            <Fact name="Storage used" value={props.formatAssetBytes(storageBytes)} />
          </div>
          <div className="settings-actions">
            <Button
              variant="danger"
              disabled={props.isClearingActionLogs || totalCount <= 0}
              onClick={() => void props.clearActionLogs()}
            >
              {props.isClearingActionLogs ? 'Clearing...' : 'Clear Logs'}
            </Button>
          </div>
          <StatusLines>
            <NoticeLine text={props.logsNotice} />
            <ErrorLine text={props.logsError} />
          </StatusLines>
        </Card>
      </div>
    </div>
  );
}
