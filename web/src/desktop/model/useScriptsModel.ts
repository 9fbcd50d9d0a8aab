// The Scripts view: the scripts store (loaded once at start, then replaced by the replies of save
// and delete), the one draft with its selection, the test run and the deletion, which has the
// layout store re-read because the program unlinked the script from its buttons.
//
// The draft lives here, so it survives leaving the view; it is reloaded from the selected script
// whenever the list or the selection changes.
import { useCallback, useEffect, useRef, useState } from 'react';
import { failureText, invokeCommand } from '../../core/commands';
import { normalizeUserScriptsStore } from '../../core/replies';
import type { ScriptRunResult, UserScript, UserScriptLanguage, UserScriptsStore } from '../../core/types';
import { runLoad } from './runLoad';
import {
  checkScriptRun,
  checkScriptSave,
  cutScriptCode,
  cutScriptName,
  followSelection,
  newScriptDraft,
  SCRIPT_SAVED,
  SCRIPT_TEST_COMPLETED,
  scriptCreatedNotice,
  scriptDeletedNotice,
  scriptDeleteQuestion,
  type ScriptDraft,
} from './scriptDraft';

export const SCRIPTS_LOAD_FAILED = 'Could not load scripts.';
export const SCRIPT_SAVE_FAILED = 'Could not save script.';
export const SCRIPT_RUN_FAILED = 'Could not run script.';
export const SCRIPT_DELETE_FAILED = 'Could not delete script.';

export interface ScriptsViewProps {
  scripts: UserScript[];
  selectedScriptId: string;
  selectScript(scriptId: string): void;
  createScriptDraft(): void;
  draftName: string;
  setDraftName(text: string): void;
  draftLanguage: UserScriptLanguage;
  setDraftLanguage(language: UserScriptLanguage): void;
  draftCode: string;
  setDraftCode(text: string): void;
  saveScriptDraft(): Promise<void>;
  runScriptDraft(): Promise<void>;
  deleteScript(): Promise<void>;
  isSavingScript: boolean;
  isRunningScript: boolean;
  deletingScriptId: string;
  scriptsNotice: string;
  scriptsError: string;
  scriptRunResult: ScriptRunResult | null;
}

const EMPTY_DRAFT: ScriptDraft = { name: '', language: 'bash', code: '' };

// `reloadGridStore` re-reads the layout store and rejects when that fails.
export function useScriptsModel(reloadGridStore: () => Promise<void>) {
  const [scriptsStore, setScriptsStore] = useState<UserScriptsStore | null>(null);
  const [isLoadingScripts, setIsLoadingScripts] = useState(false);
  const [isSaving, setIsSaving] = useState(false);
  const [isRunningScript, setIsRunningScript] = useState(false);
  const [deletingScriptId, setDeletingScriptId] = useState('');
  const [selectedScriptId, setSelectedScriptId] = useState('');
  const [draft, setDraft] = useState<ScriptDraft>(EMPTY_DRAFT);
  const [scriptRunResult, setScriptRunResult] = useState<ScriptRunResult | null>(null);
  const [scriptsNotice, setScriptsNotice] = useState('');
  const [scriptsError, setScriptsError] = useState('');

  const scripts = scriptsStore?.scripts ?? [];
  const latest = useRef({ scripts, selectedScriptId, draft });
  latest.current = { scripts, selectedScriptId, draft };

  // Selection follows the list: a selected script that is gone is deselected (the draft keeps its
  // text); one that is still there replaces the draft.
  useEffect(() => {
    const next = followSelection(scriptsStore?.scripts ?? [], selectedScriptId);
    if (next.selectedId !== selectedScriptId) setSelectedScriptId(next.selectedId);
    if (next.draft) setDraft(next.draft);
  }, [scriptsStore, selectedScriptId]);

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

  const clearLines = () => {
    setScriptsNotice('');
    setScriptsError('');
  };

  const showError = (text: string) => {
    setScriptsNotice('');
    setScriptsError(text);
  };

  const selectScript = useCallback((scriptId: string) => {
    setSelectedScriptId(scriptId);
    setScriptsNotice('');
    setScriptsError('');
    setScriptRunResult(null);
  }, []);

  const startNewDraft = (savedCount: number) => {
    setSelectedScriptId('');
    setDraft(newScriptDraft(savedCount));
    setScriptRunResult(null);
  };

  const createScriptDraft = useCallback(() => {
    startNewDraft(latest.current.scripts.length);
    setScriptsNotice('');
    setScriptsError('');
  }, []);

  const saveScriptDraft = useCallback(async () => {
    const { draft: current, selectedScriptId: id } = latest.current;
    const checked = checkScriptSave(current);
    if (!checked.ok) {
      showError(checked.error);
      return;
    }
    setIsSaving(true);
    clearLines();
    try {
      const reply = normalizeUserScriptsStore(
        await invokeCommand('upsert_user_script', { script: { id: id === '' ? null : id, ...checked.value } }),
      );
      setScriptsStore(reply);
      // The program lists the scripts newest-updated first: the saved one leads.
      const saved = reply.scripts[0];
      setSelectedScriptId(saved?.id ?? '');
      setScriptsNotice(id === '' ? scriptCreatedNotice(saved?.name ?? checked.value.name) : SCRIPT_SAVED);
      setScriptRunResult(null);
    } catch (error) {
      showError(failureText(error, SCRIPT_SAVE_FAILED));
    } finally {
      setIsSaving(false);
    }
  }, []);

  const runScriptDraft = useCallback(async () => {
    const checked = checkScriptRun(latest.current.draft);
    if (!checked.ok) {
      showError(checked.error);
      return;
    }
    setIsRunningScript(true);
    clearLines();
    try {
      // Answered only when the script has ended, however long that takes.
      const result = await invokeCommand('run_user_script', { script: checked.value });
      setScriptRunResult(result);
      setScriptsNotice(result?.ok === true ? SCRIPT_TEST_COMPLETED : '');
    } catch (error) {
      setScriptRunResult(null);
      showError(failureText(error, SCRIPT_RUN_FAILED));
    } finally {
      setIsRunningScript(false);
    }
  }, []);

  const deleteScript = useCallback(async () => {
    const { scripts: before, selectedScriptId: id } = latest.current;
    const script = before.find((candidate) => candidate.id === id);
    if (!script) return;
    if (!window.confirm(scriptDeleteQuestion(script.name))) return;
    setDeletingScriptId(script.id);
    clearLines();
    try {
      setScriptsStore(normalizeUserScriptsStore(await invokeCommand('delete_user_script', { scriptId: script.id })));
      if (latest.current.selectedScriptId === script.id) startNewDraft(before.length);
      await reloadGridStore();
      setScriptsNotice(scriptDeletedNotice(script.name));
      setScriptRunResult(null);
    } catch (error) {
      showError(failureText(error, SCRIPT_DELETE_FAILED));
    } finally {
      setDeletingScriptId('');
    }
  }, [reloadGridStore]);

  const scriptsViewProps: ScriptsViewProps = {
    scripts,
    selectedScriptId,
    selectScript,
    createScriptDraft,
    draftName: draft.name,
    setDraftName: (text) => setDraft((current) => ({ ...current, name: cutScriptName(text) })),
    draftLanguage: draft.language,
    setDraftLanguage: (language) => setDraft((current) => ({ ...current, language })),
    draftCode: draft.code,
    setDraftCode: (text) => setDraft((current) => ({ ...current, code: cutScriptCode(text) })),
    saveScriptDraft,
    runScriptDraft,
    deleteScript,
    isSavingScript: isSaving || isLoadingScripts,
    isRunningScript,
    deletingScriptId,
    scriptsNotice,
    scriptsError,
    scriptRunResult,
  };

  return { scriptsStore, setScriptsStore, setScriptsNotice, setScriptsError, loadScripts, scriptsViewProps };
}
