// PLUG-IN POINT of the Scripts view: the scripts store and its start-up load. The view adds the
// draft, save, test run and delete here.
import { useCallback, useState } from 'react';
import { invokeCommand } from '../../core/commands';
import { normalizeUserScriptsStore } from '../../core/replies';
import type { UserScript, UserScriptsStore } from '../../core/types';
import { runLoad } from './runLoad';

export const SCRIPTS_LOAD_FAILED = 'Could not load scripts.';

export interface ScriptsViewProps {
  scripts: UserScript[];
  isLoadingScripts: boolean;
  scriptsNotice: string;
  scriptsError: string;
}

export function useScriptsModel() {
  const [scriptsStore, setScriptsStore] = useState<UserScriptsStore | null>(null);
  const [isLoadingScripts, setIsLoadingScripts] = useState(false);
  const [scriptsNotice, setScriptsNotice] = useState('');
  const [scriptsError, setScriptsError] = useState('');

  const loadScripts = useCallback(
    () =>
      runLoad(() => invokeCommand('get_user_scripts_store'), {
        apply: (store) => setScriptsStore(normalizeUserScriptsStore(store)),
        setError: setScriptsError,
        fixedText: SCRIPTS_LOAD_FAILED,
        setLoading: setIsLoadingScripts,
      }),
    [],
  );

  const scriptsViewProps: ScriptsViewProps = {
    scripts: scriptsStore?.scripts ?? [],
    isLoadingScripts,
    scriptsNotice,
    scriptsError,
  };

  return { scriptsStore, setScriptsStore, setScriptsNotice, setScriptsError, loadScripts, scriptsViewProps };
}
