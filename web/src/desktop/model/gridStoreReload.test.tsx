import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { CommandTable } from '../../../test-support/commandTable';
import { failWith } from '../../../test-support/desktopTable';
import { installFakeBridge } from '../../../test-support/fakeBridge';
import { settle, fakeClockPerTest } from '../../../test-support/desktopShell';
import { useGridStoreReload } from './gridStoreReload';
import { useLayoutsModel } from './useLayoutsModel';

fakeClockPerTest();

const saved = (id: string) => ({
  id,
  name: id,
  layout: { version: 1, columns: 1, rows: 1, style: { backgroundColor: '', backgroundMediaUrl: '' }, buttons: [] },
});
const store = (activeLayoutId: string, ids: string[]) => ({ version: 1, activeLayoutId, layouts: ids.map(saved) });

function renderReload(table: CommandTable) {
  installFakeBridge(table);
  return renderHook(() => {
    const layouts = useLayoutsModel();
    return { layouts, reload: useGridStoreReload(layouts) };
  });
}

describe('re-reading the layout store after a deletion', () => {
  it.each<[string, string[], string]>([
    ['keeps the selected layout while it exists', ['a', 'b', 'c'], 'b'],
    ['else selects the active layout', ['a', 'c'], 'c'],
  ])('%s', async (_case, ids, selected) => {
    const answers: CommandTable = { get_grid_layouts: store('a', ['a', 'b', 'c']) };
    const { result } = renderReload(answers);
    await act(() => result.current.layouts.loadGridStore());
    act(() => result.current.layouts.setSelectedLayoutId(() => 'b'));
    answers.get_grid_layouts = store('c', ids);
    await act(() => result.current.reload());
    expect(result.current.layouts.gridStore?.layouts.map((layout) => layout.id)).toEqual(ids);
    expect(result.current.layouts.selectedLayoutId).toBe(selected);
  });

  it('rejects when the store cannot be read, leaving the copy as it was', async () => {
    const answers: CommandTable = { get_grid_layouts: store('a', ['a']) };
    const { result } = renderReload(answers);
    await act(() => result.current.layouts.loadGridStore());
    answers.get_grid_layouts = failWith('busy');
    await expect(act(() => result.current.reload())).rejects.toBe('busy');
    await settle();
    expect(result.current.layouts.gridStore?.layouts.map((layout) => layout.id)).toEqual(['a']);
  });
});
