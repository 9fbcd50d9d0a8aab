// The open layout as the panels show it: its background and one key per button, row by row, drawn
// with the LAN panel's own key. A click (or Enter, Space) selects a key; a click on the deck around
// the keys clears the selection; the arrow keys, Home and End move between the keys.
import { memo, type CSSProperties, type KeyboardEvent, type MouseEvent } from 'react';
import { getLayoutVisualStyle, resolveMediaUrl } from '../../core/presentation';
import type { GridButton, GridLayout } from '../../core/types';
import { GridButtonKey, trackCount } from '../../ui/KeyTile';
import './DeckPreview.css';

export interface DeckPreviewProps {
  grid: GridLayout;
  selectedIndex: number | null;
  mediaBase: string;
  onSelect(index: number | null): void;
}

interface DeckKeyProps {
  button: GridButton;
  index: number;
  selected: boolean;
  mediaBase: string;
  onSelect(index: number): void;
}

// Redrawn only when its own button, its selection or the base changes: typing a label redraws one
// key, not the deck.
const DeckKey = memo(function DeckKey({ button, index, selected, mediaBase, onSelect }: DeckKeyProps) {
  return (
    <div role="gridcell" className="deck-preview__cell" aria-selected={selected}>
      <GridButtonKey
        button={button}
        index={index}
        mediaBase={mediaBase}
        className={`deck-preview__key${selected ? ' deck-preview__key--selected' : ''}`}
        data-index={index}
        onClick={() => onSelect(index)}
      />
    </div>
  );
});

// The key the arrow keys lead to from `index`, or null at the deck's edge.
export function neighbourKey(key: string, index: number, columns: number, count: number): number | null {
  const next =
    key === 'ArrowRight' ? index + 1
    : key === 'ArrowLeft' ? index - 1
    : key === 'ArrowDown' ? index + columns
    : key === 'ArrowUp' ? index - columns
    : key === 'Home' ? 0
    : key === 'End' ? count - 1
    : null;
  return next !== null && next >= 0 && next < count ? next : null;
}

// Drawn again only when the open layout, the selection or the base changes.
export const DeckPreview = memo(function DeckPreview({ grid, selectedIndex, mediaBase, onSelect }: DeckPreviewProps) {
  const columns = trackCount(grid.columns);
  const rows: number[][] = [];
  grid.buttons.forEach((_, index) => {
    if (index % columns === 0) rows.push([]);
    rows[rows.length - 1].push(index);
  });
  // A video deck background is left out of the preview; a picture covers it.
  const area = getLayoutVisualStyle(grid, resolveMediaUrl(grid.style.backgroundMediaUrl, mediaBase));
  const ownBackground = area.backgroundColor !== undefined || area.backgroundImage !== undefined;
  const tracks = { '--deck-columns': columns } as CSSProperties;
  const clearOnEmpty = (event: MouseEvent) => {
    if (event.target === event.currentTarget) onSelect(null);
  };
  const moveFocus = (event: KeyboardEvent<HTMLDivElement>) => {
    const from = event.target instanceof HTMLElement ? Number(event.target.dataset.index) : Number.NaN;
    if (!Number.isInteger(from)) return;
    const to = neighbourKey(event.key, from, columns, grid.buttons.length);
    if (to === null) return;
    event.preventDefault();
    event.currentTarget.querySelector<HTMLElement>(`[data-index="${to}"]`)?.focus();
  };

  return (
    <div className={`deck-preview${ownBackground ? ' deck-preview--own-background' : ''}`} style={area} onClick={clearOnEmpty}>
      <div
        role="grid"
        aria-label="Control grid preview"
        className="deck-preview__grid"
        style={tracks}
        onClick={clearOnEmpty}
        onKeyDown={moveFocus}
      >
        {rows.map((row, rowIndex) => (
          <div role="row" key={rowIndex} className="deck-preview__row">
            {row.map((index) => (
              <DeckKey
                key={index}
                button={grid.buttons[index]}
                index={index}
                selected={index === selectedIndex}
                mediaBase={mediaBase}
                onSelect={onSelect}
              />
            ))}
          </div>
        ))}
      </div>
    </div>
  );
});
