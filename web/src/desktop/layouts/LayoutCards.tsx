// The "manage" subview: the active layout's name, "New Layout", and one card per saved layout in
// store order; a card opens its layout in the editor.
import type { SavedGridLayout } from '../../core/types';
import { Button } from '../../ui/Button';
import { ErrorLine, NoticeLine } from '../../ui/StatusLine';
import { trackCount } from '../../ui/KeyTile';
import type { LayoutViewModel } from '../model/useLayoutsModel';
import './LayoutCards.css';

export function layoutSummary(saved: SavedGridLayout): string {
  const { columns, rows, buttons } = saved.layout;
  return `${columns} x ${rows} grid, ${buttons.length} keys`;
}

// A small drawing of the grid's shape, for the eye only.
function GridShape({ columns, rows }: { columns: number; rows: number }) {
  const cells = Math.min(columns * rows, 64);
  return (
    <span className="layout-card__shape" aria-hidden="true" style={{ gridTemplateColumns: `repeat(${columns}, 1fr)` }}>
      {Array.from({ length: cells }, (_, index) => (
        <span key={index} className="layout-card__cell" />
      ))}
    </span>
  );
}

export function LayoutCards({ model }: { model: LayoutViewModel }) {
  const { gridStore } = model;
  const layouts = gridStore?.layouts ?? [];
  return (
    <section className="layout-manage" aria-label="Saved layouts">
      <div className="layout-manage__toolbar">
        <p className="layout-manage__active">
          Active layout: <strong>{model.activeLayoutName}</strong>
        </p>
        <Button variant="primary" disabled={!gridStore || model.isSavingGrid} onClick={() => model.openCreateLayoutModal()}>
          New Layout
        </Button>
      </div>
      {layouts.length === 0 ? (
        <p className="data-view__empty">No layouts found.</p>
      ) : (
        <ul className="layout-cards">
          {layouts.map((saved) => {
            const active = saved.id === gridStore?.activeLayoutId;
            return (
              <li key={saved.id} className="layout-cards__item">
                <button
                  type="button"
                  className={`layout-card${active ? ' layout-card--active' : ''}`}
                  onClick={() => model.openLayoutEditor(saved.id)}
                >
                  <GridShape columns={trackCount(saved.layout.columns)} rows={trackCount(saved.layout.rows)} />
                  <span className="layout-card__text">
                    <span className="layout-card__name">{saved.name}</span>
                    <span className="layout-card__meta">
                      <span className="layout-card__summary">{layoutSummary(saved)}</span>
                      {active ? <span className="layout-card__pill">Active</span> : null}
                    </span>
                  </span>
                </button>
              </li>
            );
          })}
        </ul>
      )}
      <NoticeLine text={model.gridNotice} />
      <ErrorLine text={model.gridError} />
    </section>
  );
}
