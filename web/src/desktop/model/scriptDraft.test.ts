import { describe, expect, it } from 'vitest';
import type { UserScript } from '../../core/types';
import {
  checkScriptRun,
  checkScriptSave,
  codePlaceholder,
  cutScriptCode,
  cutScriptName,
  draftOfScript,
  followSelection,
  newScriptDraft,
  type ScriptDraft,
} from './scriptDraft';

const draft = (name: string, code: string, language: ScriptDraft['language'] = 'bash'): ScriptDraft => ({ name, language, code });
const script = (id: string, name: string, code = 'echo hi'): UserScript => ({
  id,
  name,
  language: 'python',
  code,
  createdAtMs: 1,
  updatedAtMs: 1,
});

describe('the script draft', () => {
  it.each<[string, ScriptDraft, ReturnType<typeof checkScriptSave>]>([
    ['name and code trimmed, blank lines around the code dropped', draft('  Deploy  ', '\n\n  echo hi\n\n', 'node'), { ok: true, value: draft('Deploy', 'echo hi', 'node') }],
    ['inner blank lines kept', draft('A', 'one\n\n two'), { ok: true, value: draft('A', 'one\n\n two') }],
    ['empty name', draft('   ', 'echo hi'), { ok: false, error: 'Script name cannot be empty.' }],
    ['code of spaces and newlines', draft('A', ' \n\t \n'), { ok: false, error: 'Script code cannot be empty.' }],
    ['the name is checked first', draft('', ''), { ok: false, error: 'Script name cannot be empty.' }],
  ])('save: %s', (_case, given, expected) => {
    expect(checkScriptSave(given)).toEqual(expected);
  });

  it.each<[string, ScriptDraft, ReturnType<typeof checkScriptRun>]>([
    ['sends only the runtime and the trimmed code; the name plays no part', draft('', '\n print(1) \n', 'python'), { ok: true, value: { language: 'python', code: 'print(1)' } }],
    ['code of spaces and newlines', draft('A', '\n  \n'), { ok: false, error: 'Script code cannot be empty.' }],
  ])('test run: %s', (_case, given, expected) => {
    expect(checkScriptRun(given)).toEqual(expected);
  });

  it('keeps at most 72 code points of a name and 20000 of the code, never splitting an emoji', () => {
    expect(cutScriptName('n'.repeat(80))).toHaveLength(72);
    const emoji = `${'n'.repeat(71)}🚀🚀`;
    expect(cutScriptName(emoji)).toBe(`${'n'.repeat(71)}🚀`);
    expect([...cutScriptCode('😀'.repeat(20001))]).toHaveLength(20000);
    expect(cutScriptCode('x'.repeat(20000))).toHaveLength(20000);
  });

  it('numbers a new draft after the saved scripts and starts it as bash', () => {
    expect(newScriptDraft(0)).toEqual(draft('Script 1', ''));
    expect(newScriptDraft(4)).toEqual(draft('Script 5', ''));
  });

  it.each([
    ['bash', 'echo "Hello from Tolvex"'],
    ['node', "console.log('Hello from Tolvex')"],
    ['python', "print('Hello from Tolvex')"],
  ] as const)('the %s code placeholder', (language, text) => {
    expect(codePlaceholder(language)).toBe(text);
  });

  it('follows the selection: a saved script gives the draft, a gone one is deselected', () => {
    const list = [script('s1', 'One', 'print(1)'), script('s2', 'Two')];
    expect(followSelection(list, 's1')).toEqual({ selectedId: 's1', draft: draft('One', 'print(1)', 'python') });
    expect(followSelection(list, 'gone')).toEqual({ selectedId: '', draft: null });
    expect(followSelection(list, '')).toEqual({ selectedId: '', draft: null });
    // A stored runtime the page does not know is edited as bash.
    expect(draftOfScript({ ...script('s3', 'Odd'), language: 'ruby' as UserScript['language'] }).language).toBe('bash');
  });
});
