// The sidebar: navigation, the appearance toggle and the runtime corner. The arrow keys (and Home,
// End) move between the entries; Tab reaches each of them too.
import { memo, useRef, type KeyboardEvent } from 'react';
import type { SidebarModel } from './model/useDesktopModel';
import { activeNavEntry, NAV_ENTRIES, type NavEntryId } from './navigation';
import { NavIcon } from './NavIcon';
import '../ui/caption.css';
import './DesktopSidebar.css';

export interface DesktopSidebarProps {
  model: SidebarModel;
}

// Drawn again only when its model changes, not on every change of the content beside it.
export const DesktopSidebar = memo(function DesktopSidebar({ model }: DesktopSidebarProps) {
  const listRef = useRef<HTMLUListElement>(null);
  const marked = activeNavEntry(model.activeView, model.layoutSubview);

  const choose = (entry: NavEntryId) => {
    if (entry === 'layouts') model.openLayoutsManageFromSidebar();
    else if (entry === 'auto_switching') model.openAutoSwitchingFromSidebar();
    else void model.requestViewChange(entry);
  };

  const moveFocus = (event: KeyboardEvent<HTMLUListElement>) => {
    const buttons = Array.from(listRef.current?.querySelectorAll<HTMLButtonElement>('button') ?? []);
    const current = buttons.indexOf(document.activeElement as HTMLButtonElement);
    const last = buttons.length - 1;
    const next: Record<string, number> = {
      ArrowDown: current < last ? current + 1 : 0,
      ArrowUp: current > 0 ? current - 1 : last,
      Home: 0,
      End: last,
    };
    if (current === -1 || !(event.key in next)) return;
    event.preventDefault();
    buttons[next[event.key]].focus();
  };

  return (
    <aside className="desktop-sidebar">
      <div className="desktop-sidebar__brand">
        <span className="desktop-sidebar__mark" aria-hidden="true" />
        <span className="caption desktop-sidebar__caption">Tolvex Desktop</span>
      </div>
      <nav className="desktop-sidebar__nav" aria-labelledby="sidebar-navigation-heading">
        <h2 id="sidebar-navigation-heading" className="caption desktop-sidebar__heading">
          Navigation
        </h2>
        <ul ref={listRef} className="desktop-sidebar__entries" onKeyDown={moveFocus}>
          {NAV_ENTRIES.map((entry) => (
            <li key={entry.id}>
              <button
                type="button"
                className={`desktop-sidebar__entry${entry.id === marked ? ' desktop-sidebar__entry--active' : ''}`}
                aria-current={entry.id === marked ? 'page' : undefined}
                onClick={() => choose(entry.id)}
              >
                <NavIcon entry={entry.id} />
                <span>{entry.label}</span>
              </button>
            </li>
          ))}
        </ul>
      </nav>
      <div className="desktop-sidebar__appearance">
        <p className="caption desktop-sidebar__caption" id="sidebar-appearance-caption">
          Appearance
        </p>
        <button
          type="button"
          className="desktop-sidebar__theme"
          aria-describedby="sidebar-appearance-caption"
          onClick={model.toggleThemeMode}
        >
          {model.themeActionLabel}
        </button>
      </div>
      {model.showSidebarRuntime ? (
        <section
          className={`runtime-corner runtime-corner--${model.running ? 'online' : 'offline'}`}
          aria-label="Runtime"
          aria-live="polite"
        >
          <p className="runtime-corner__state">
            <span className="runtime-corner__dot" aria-hidden="true" />
            {model.running ? 'Accepting connections' : 'Runtime unavailable'}
          </p>
          <p className="runtime-corner__fact">
            Active connections: <strong>{model.running ? String(model.clientCount) : '--'}</strong>
          </p>
          <p className="runtime-corner__fact">
            Active layout: <strong>{model.activeLayoutName}</strong>
          </p>
        </section>
      ) : null}
    </aside>
  );
});
