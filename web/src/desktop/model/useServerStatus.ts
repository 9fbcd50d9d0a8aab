// The LAN server as the editor sees it: the server info (port, token, URLs) and the dashboard
// (running, clients, last server error). The model refreshes it at start with the loading flag;
// this hook's timer refreshes it every 3000 ms for the whole life of the shell. A slow refresh is not waited for: when two are in
// flight, the reply that arrives last wins.
import { useCallback, useState } from 'react';
import { failureText, invokeCommand } from '../../core/commands';
import { SERVER_STATUS_REFRESH_MS } from '../../core/constants';
import type { ServerDashboardStatus, ServerInfo } from '../../core/types';
import { textOr } from '../../core/values';
import { useQuietState } from './useQuietState';
import { useRepeatingTask } from './useRepeatingTask';

export const STATUS_REFRESH_FAILED = 'Unable to refresh server status.';

export interface ServerStatusOptions {
  // The server info is shared with the token card, whose replies replace it too.
  setServerInfo(info: ServerInfo): void;
  // Called with every fresh server info (the token field takes the token while it is empty).
  onServerInfo(info: ServerInfo): void;
  markSynced(): void;
}

export function useServerStatus({ setServerInfo, onServerInfo, markSynced }: ServerStatusOptions) {
  // An unchanged reply changes nothing, so the editor does not render again for it.
  const [dashboard, setDashboard] = useQuietState<ServerDashboardStatus | null>(null);
  const [loading, setLoading] = useState(true);
  const [refreshError, setRefreshError] = useQuietState('');

  const refreshStatus = useCallback(
    async (showLoading = true) => {
      if (showLoading) setLoading(true);
      try {
        const [info, status] = await Promise.all([
          invokeCommand('get_server_info'),
          invokeCommand('get_server_dashboard'),
        ]);
        setServerInfo(info);
        setDashboard(status);
        onServerInfo(info);
        setRefreshError('');
        markSynced();
      } catch (error) {
        setRefreshError(failureText(error, STATUS_REFRESH_FAILED));
      } finally {
        if (showLoading) setLoading(false);
      }
    },
    [setServerInfo, setDashboard, onServerInfo, setRefreshError, markSynced],
  );

  useRepeatingTask(() => void refreshStatus(false), SERVER_STATUS_REFRESH_MS, { active: true });

  return {
    dashboard,
    loading,
    refreshError,
    refreshStatus,
    running: dashboard?.websocketServerRunning === true,
    clientCount: typeof dashboard?.websocketClientCount === 'number' ? dashboard.websocketClientCount : 0,
    serverError: textOr(dashboard?.lastServerError),
  };
}
