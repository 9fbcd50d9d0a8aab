// The grid a connected phone shows: the active layout as full-screen keys under a small header
// with "Disconnect". Pointer gestures on the keys become presses; the program decides what each
// trigger does.
import { useMemo, type CSSProperties, type MouseEvent } from 'react';
import { resolveApiBase } from '../core/location';
import { getButtonVisualStyle, getLayoutVisualStyle, isVideoMediaUrl, resolveMediaUrl } from '../core/presentation';
import type { GridLayout } from '../core/types';
import { KeyTile } from '../ui/KeyTile';
import { keyLook } from './gestures';
import { useKeyGestures } from './useKeyGestures';
import { useLanSocket } from './LanSocketProvider';
import './LanGridPanel.css';

// A layout's column or row count as grid tracks: at least one.
export function trackCount(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value >= 1 ? Math.floor(value) : 1;
}

export function keyLabel(label: string, index: number): string {
  return label === '' ? `Button ${index + 1}` : label;
}

const suppressMenu = (event: MouseEvent) => event.preventDefault();

function GridKeys({ layout, apiBase }: { layout: GridLayout; apiBase: string }) {
  const { pressGridButton } = useLanSocket();
  const { state, handlersFor } = useKeyGestures({ press: pressGridButton });
  const tracks = {
    '--grid-columns': trackCount(layout.columns),
    '--grid-rows': trackCount(layout.rows),
  } as CSSProperties;
  return (
    <div className="lan-grid__keys" style={tracks}>
      {layout.buttons.map((button, index) => {
        const mediaUrl = resolveMediaUrl(button.style.backgroundMediaUrl, apiBase);
        return (
          <KeyTile
            // Keys are addressed by position; a new layout keeps the gesture state's indices.
            key={index}
            label={keyLabel(button.label, index)}
            visual={getButtonVisualStyle(button, mediaUrl)}
            videoUrl={isVideoMediaUrl(mediaUrl) ? mediaUrl : undefined}
            look={keyLook(state, index)}
            onContextMenu={suppressMenu}
            {...handlersFor(index)}
          />
        );
      })}
    </div>
  );
}

export function LanGridPanel() {
  const { gridLayout, disconnect } = useLanSocket();
  const apiBase = useMemo(() => resolveApiBase(), []);
  const areaStyle = gridLayout
    ? getLayoutVisualStyle(gridLayout, resolveMediaUrl(gridLayout.style.backgroundMediaUrl, apiBase))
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
