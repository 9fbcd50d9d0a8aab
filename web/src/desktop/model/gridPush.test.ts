import { describe, expect, it } from 'vitest';
import { normalizeGridStore } from '../../core/grid';
import type { GridLayoutStore } from '../../core/types';
import { afterSavedAnswer, autoPushDue, flushNeeded, saveFailureText, storeToSend, type PushConditions } from './gridPush';

const storeOf = (...ids: string[]): GridLayoutStore =>
  normalizeGridStore({
    version: 1,
    activeLayoutId: ids[0],
    layouts: ids.map((id) => ({ id, name: id.toUpperCase(), layout: { version: 1, columns: 1, rows: 1, buttons: [{ label: 'K' }] } })),
  });

describe('push rules', () => {
  const due: PushConditions = { layoutSubview: 'editor', hasCopy: true, isGridDirty: true, isSavingGrid: false, autoPushFailed: false };
  it.each<[string, Partial<PushConditions>, boolean]>([
    ['pending edits in the editor', {}, true],
    ['the manage subview', { layoutSubview: 'manage' }, false],
    ['the auto-switching subview', { layoutSubview: 'auto_switching' }, false],
    ['nothing pending', { isGridDirty: false }, false],
    ['a push in flight', { isSavingGrid: true }, false],
    ['after a failed automatic push', { autoPushFailed: true }, false],
    ['without a copy', { hasCopy: false }, false],
  ])('automatic push with %s: %s', (_case, change, expected) => {
    expect(autoPushDue({ ...due, ...change })).toBe(expected);
  });

  it.each<[string, Parameters<typeof flushNeeded>[0], boolean]>([
    ['pending edits in the shown editor', { activeView: 'layouts', layoutSubview: 'editor', hasCopy: true, isGridDirty: true }, true],
    ['another view shown', { activeView: 'home', layoutSubview: 'editor', hasCopy: true, isGridDirty: true }, false],
    ['the manage subview', { activeView: 'layouts', layoutSubview: 'manage', hasCopy: true, isGridDirty: true }, false],
    ['nothing pending', { activeView: 'layouts', layoutSubview: 'editor', hasCopy: true, isGridDirty: false }, false],
  ])('leaving with %s flushes: %s', (_case, state, expected) => {
    expect(flushNeeded(state)).toBe(expected);
  });

  it.each<[string, unknown, boolean, string]>([
    ["the program's switch to another layout of the copy", 'l3', false, 'l3'],
    ['a program id that names no layout of the copy (deleted here)', 'gone', false, 'l1'],
    ['the user chose the active layout', 'l3', true, 'l1'],
    ['an unreadable answer', undefined, false, 'l1'],
  ])('a push carries the active layout of %s', (_case, programActiveId, chosen, expected) => {
    expect(storeToSend(storeOf('l1', 'l2', 'l3'), programActiveId, chosen).activeLayoutId).toBe(expected);
  });

  it('takes an answer as the copy only when the copy did not move on meanwhile', () => {
    const sent = storeOf('l1', 'l2');
    const answer = { ...sent, activeLayoutId: 'l2' };
    expect(afterSavedAnswer({ copy: sent, isGridDirty: true, selectedLayoutId: 'l1' }, answer, false)).toEqual({
      copy: answer,
      isGridDirty: false,
      selectedLayoutId: 'l1',
    });
    // The selected layout is gone from the answer: the active one opens.
    expect(afterSavedAnswer({ copy: sent, isGridDirty: true, selectedLayoutId: 'x' }, answer, false).selectedLayoutId).toBe('l2');
    const edited = { ...sent, layouts: sent.layouts.map((saved) => ({ ...saved, name: 'edited' })) };
    const kept = afterSavedAnswer({ copy: edited, isGridDirty: true, selectedLayoutId: 'l1' }, answer, true);
    expect(kept.isGridDirty).toBe(true);
    expect(kept.copy.layouts.map((saved) => saved.name)).toEqual(['edited', 'edited']);
    expect(kept.copy.activeLayoutId).toBe('l2');
  });
});

describe('the line of a refused push', () => {
  it.each<[string, unknown, string]>([
    ["the program's reason", 'Button 3 label cannot be empty.', 'Could not save layouts. Button 3 label cannot be empty.'],
    ['a reason with blanks around it', '  Grid must contain exactly 4 buttons for a 2x2 layout.\n', 'Could not save layouts. Grid must contain exactly 4 buttons for a 2x2 layout.'],
    ['an empty reason', '', 'Could not save layouts.'],
    ['no text at all', { code: 1 }, 'Could not save layouts.'],
    ["the page's own failure", new Error('Could not read file.'), 'Could not read file.'],
  ])('%s', (_case, error, expected) => {
    expect(saveFailureText(error)).toBe(expected);
  });
});
