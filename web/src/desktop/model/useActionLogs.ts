// The action log as the editor shows it: the statistics (Settings' "Log Storage" card), the page of
// entries of the Logs view, and clearing, which both views offer. Timers: the statistics every
// 3000 ms while Settings shows (one run at once when it opens); the page and the statistics every
// 1500 ms while Logs shows (one run at once with the loading flag when it opens and whenever the
// page changes). Replies are applied in the order they arrive.
//
// The Logs view (its table, paging buttons and texts) reads `logsViewProps`.
import { useCallback, useState } from 'react';
import { ACTION_LOGS_PAGE_SIZE } from '../../core/constants';
import { failureText, invokeCommand } from '../../core/commands';
import type { DesktopView } from '../../core/desktopUiStore';
import { normalizeActionLogPage } from '../../core/replies';
import type { ActionLogEntry, ActionLogStats } from '../../core/types';
import { wholePage } from './logsPaging';
import { runLoad } from './runLoad';
import { useQuietState } from './useQuietState';
import { useRepeatingTask } from './useRepeatingTask';

export const SETTINGS_STATS_REFRESH_MS = 3000;
export const LOGS_REFRESH_MS = 1500;

export const LOGS_CLEARED = 'Logs cleared.';
export const LOGS_CLEAR_FAILED = 'Could not clear logs.';
export const LOGS_LOAD_FAILED = 'Could not load logs.';

export interface LogsViewProps {
  actionLogs: ActionLogEntry[];
  isLoadingActionLogs: boolean;
  loadActionLogs(showLoading: boolean, page?: number): Promise<void>;
  clearActionLogs(): Promise<void>;
  logsPage: number;
  logsTotalPages: number;
  logsTotalCount: number;
  goToLogsPage(page: number): void;
  logsNotice: string;
  logsError: string;
}

export function useActionLogs(activeView: DesktopView) {
  // Refreshed on timers: a reply that did not change renders nothing.
  const [actionLogStats, setActionLogStats] = useQuietState<ActionLogStats | null>(null);
  const [actionLogs, setActionLogs] = useQuietState<ActionLogEntry[]>([]);
  const [logsPage, setLogsPage] = useQuietState(1);
  const [logsTotalPages, setLogsTotalPages] = useQuietState(1);
  const [logsTotalCount, setLogsTotalCount] = useQuietState(0);
  const [isLoadingPage, setIsLoadingPage] = useState(false);
  const [isClearingActionLogs, setIsClearingActionLogs] = useState(false);
  const [logsNotice, setLogsNotice] = useState('');
  const [logsError, setLogsError] = useQuietState('');

  // A failure is ignored: the old statistics stay.
  const loadActionLogStats = useCallback(async () => {
    try {
      setActionLogStats(await invokeCommand('get_action_logs_stats'));
    } catch {
      // Nothing to show.
    }
  }, [setActionLogStats]);

  const loadActionLogs = useCallback(
    async (showLoading: boolean, page?: number) => {
      const wanted = wholePage(page ?? logsPage);
      await runLoad(() => invokeCommand('get_action_logs_page', { page: wanted, pageSize: ACTION_LOGS_PAGE_SIZE }), {
        apply: (raw) => {
          const reply = normalizeActionLogPage(raw, wanted);
          setActionLogs(reply.items);
          setLogsPage(reply.page);
          setLogsTotalPages(reply.totalPages);
          setLogsTotalCount(reply.totalCount);
        },
        setError: setLogsError,
        fixedText: LOGS_LOAD_FAILED,
        setLoading: showLoading ? setIsLoadingPage : undefined,
      });
    },
    [logsPage, setActionLogs, setLogsPage, setLogsTotalPages, setLogsTotalCount, setLogsError],
  );

  const goToLogsPage = useCallback((page: number) => setLogsPage(wholePage(page)), [setLogsPage]);

  const clearActionLogs = useCallback(async () => {
    setIsClearingActionLogs(true);
    setLogsError('');
    setLogsNotice('');
    try {
      setActionLogStats(await invokeCommand('clear_action_logs'));
      setActionLogs([]);
      setLogsPage(1);
      setLogsTotalPages(1);
      setLogsTotalCount(0);
      setLogsNotice(LOGS_CLEARED);
    } catch (error) {
      setLogsError(failureText(error, LOGS_CLEAR_FAILED));
      setLogsNotice('');
    } finally {
      setIsClearingActionLogs(false);
    }
  }, [setActionLogStats, setActionLogs, setLogsPage, setLogsTotalPages, setLogsTotalCount, setLogsError]);

  useRepeatingTask(() => void loadActionLogStats(), SETTINGS_STATS_REFRESH_MS, {
    active: activeView === 'settings',
    runAtStart: true,
  });

  // A page change restarts the timer with a loading run of the new page.
  useRepeatingTask(
    (firstRun) => {
      void loadActionLogs(firstRun);
      void loadActionLogStats();
    },
    LOGS_REFRESH_MS,
    { active: activeView === 'logs', runAtStart: true, restartKey: logsPage },
  );

  const logsViewProps: LogsViewProps = {
    actionLogs,
    isLoadingActionLogs: isLoadingPage || isClearingActionLogs,
    loadActionLogs,
    clearActionLogs,
    logsPage,
    logsTotalPages,
    logsTotalCount,
    goToLogsPage,
    logsNotice,
    logsError,
  };

  return {
    actionLogStats,
    isClearingActionLogs,
    logsNotice,
    logsError,
    clearActionLogs,
    loadActionLogStats,
    // The start-up load: page 1, with the loading flag.
    loadFirstLogsPage: () => loadActionLogs(true, 1),
    logsViewProps,
  };
}
