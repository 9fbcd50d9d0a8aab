// The grid a connected phone shows: the active layout as full-screen keys under a small header
// with "Disconnect". Pointer gestures on the keys become presses; the program decides what each
// trigger does.
import { useMemo, type CSSProperties, type MouseEvent } from 'react';
import { resolveApiBase } from '../core/location';
import { getLayoutVisualStyle, resolveMediaUrl } from '../core/presentation';
import type { GridLayout } from '../core/types';
import { GridButtonKey, trackCount } from '../ui/KeyTile';
import { keyLook } from './gestures';
import { useKeyGestures } from './useKeyGestures';
import { useLanSocket } from './LanSocketProvider';
import './LanGridPanel.css';

const suppressMenu = (event: MouseEvent) => event.preventDefault();

// The keys are the grid area's own cells, in button-list order, row by row.
function GridKeys({ layout, apiBase }: { layout: GridLayout; apiBase: string }) {
  const { pressGridButton } = useLanSocket();
  const { state, handlersFor } = useKeyGestures({ press: pressGridButton });
  return (
    <>
      {layout.buttons.map((button, index) => (
        <GridButtonKey
          // Keys are addressed by position; a new layout keeps the gesture state's indices.
          key={index}
          button={button}
          index={index}
          mediaBase={apiBase}
          look={keyLook(state, index)}
          onContextMenu={suppressMenu}
          {...handlersFor(index)}
        />
      ))}
    </>
  );
}

export function LanGridPanel() {
  const { gridLayout, disconnect } = useLanSocket();
  const apiBase = useMemo(() => resolveApiBase(), []);
  const areaStyle = gridLayout
    ? ({
        ...getLayoutVisualStyle(gridLayout, resolveMediaUrl(gridLayout.style.backgroundMediaUrl, apiBase)),
        '--grid-columns': trackCount(gridLayout.columns),
        '--grid-rows': trackCount(gridLayout.rows),
      } as CSSProperties)
    : undefined;
  return (
    <section className="lan-grid" aria-label="Button grid">
      <div className="lan-grid__area" style={areaStyle}>
        {gridLayout ? <GridKeys layout={gridLayout} apiBase={apiBase} /> : null}
      </div>
      <header className="lan-grid__header">
        <h1 className="lan-grid__title">Tolvex</h1>
        <button type="button" className="lan-grid__disconnect" onClick={disconnect}>
          Disconnect
        </button>
      </header>
    </section>
  );
}
