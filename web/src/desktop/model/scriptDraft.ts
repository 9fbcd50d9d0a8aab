// The Scripts view's draft: its limits while typing, the checks before a save or a test run, the
// draft a saved script or "New Script" gives, and the view's texts.
import type { UserScript, UserScriptLanguage } from '../../core/types';
import { cutCodePoints, textOr } from '../../core/values';

export const SCRIPT_NAME_MAX_LENGTH = 72;
export const SCRIPT_CODE_MAX_LENGTH = 20000;

export const SCRIPT_NAME_EMPTY = 'Script name cannot be empty.';
export const SCRIPT_CODE_EMPTY = 'Script code cannot be empty.';

export const SCRIPT_RUNTIMES: ReadonlyArray<{ value: UserScriptLanguage; label: string; placeholder: string }> = [
  { value: 'bash', label: 'Bash (system shell)', placeholder: 'echo "Hello from Tolvex"' },
  { value: 'node', label: 'Node.js', placeholder: "console.log('Hello from Tolvex')" },
  { value: 'python', label: 'Python', placeholder: "print('Hello from Tolvex')" },
];

export interface ScriptDraft {
  name: string;
  language: UserScriptLanguage;
  code: string;
}

export const cutScriptName = (text: string) => cutCodePoints(text, SCRIPT_NAME_MAX_LENGTH);
export const cutScriptCode = (text: string) => cutCodePoints(text, SCRIPT_CODE_MAX_LENGTH);

export function isScriptLanguage(value: unknown): value is UserScriptLanguage {
  return SCRIPT_RUNTIMES.some((runtime) => runtime.value === value);
}

export function codePlaceholder(language: UserScriptLanguage): string {
  return (SCRIPT_RUNTIMES.find((runtime) => runtime.value === language) ?? SCRIPT_RUNTIMES[0]).placeholder;
}

// The draft of a saved script, within the draft's limits.
export function draftOfScript(script: UserScript): ScriptDraft {
  return {
    name: cutScriptName(textOr(script.name)),
    language: isScriptLanguage(script.language) ? script.language : 'bash',
    code: cutScriptCode(textOr(script.code)),
  };
}

// "New Script" numbers the draft after the saved scripts.
export function newScriptDraft(savedCount: number): ScriptDraft {
  return { name: `Script ${savedCount + 1}`, language: 'bash', code: '' };
}

export type DraftCheck<T> = { ok: true; value: T } | { ok: false; error: string };

// What a save sends: the trimmed name and code, both required.
export function checkScriptSave(draft: ScriptDraft): DraftCheck<ScriptDraft> {
  const name = draft.name.trim();
  const code = draft.code.trim();
  if (name === '') return { ok: false, error: SCRIPT_NAME_EMPTY };
  if (code === '') return { ok: false, error: SCRIPT_CODE_EMPTY };
  return { ok: true, value: { name, language: draft.language, code } };
}

// What a test run sends: the trimmed code, required; the name plays no part.
export function checkScriptRun(draft: ScriptDraft): DraftCheck<{ language: UserScriptLanguage; code: string }> {
  const code = draft.code.trim();
  if (code === '') return { ok: false, error: SCRIPT_CODE_EMPTY };
  return { ok: true, value: { language: draft.language, code } };
}

// The selection after the list or the selected id changed: a selected script that is gone leaves
// the draft as it is; one that is still there gives the draft.
export function followSelection(scripts: readonly UserScript[], selectedId: string): { selectedId: string; draft: ScriptDraft | null } {
  if (selectedId === '') return { selectedId, draft: null };
  const script = scripts.find((candidate) => candidate.id === selectedId);
  return script ? { selectedId, draft: draftOfScript(script) } : { selectedId: '', draft: null };
}

export const scriptCreatedNotice = (name: string) => `Script "${name}" created.`;
export const SCRIPT_SAVED = 'Script saved.';
export const SCRIPT_TEST_COMPLETED = 'Script test completed.';
export const scriptDeleteQuestion = (name: string) => `Delete script "${name}"? Linked button actions will be cleared.`;
export const scriptDeletedNotice = (name: string) => `Script "${name}" deleted. Linked button actions were cleared.`;
