// A button that opens a small menu of entries below it. Choosing an entry closes the menu first; a
// pointer press outside, Escape wherever the focus is (focus back on the button, drawn with its
// ring) or the button again close it too. As in a desktop menu, the arrow keys, Home and End move
// one highlight over the entries and the pointer moves the same highlight: the highlighted entry is
// the one with the focus. A menu that is open stays open when its button is disabled for a moment
// (the layout options during a push): its entries say for themselves what is allowed, and nothing
// vanishes under the pointer. While it is open the button shows no tooltip, which would cover it.
import { useEffect, useId, useRef, useState, type ReactNode } from 'react';
import { Button, type ButtonVariant } from '../../ui/Button';
import './MenuButton.css';

export interface MenuEntry {
  label: string;
  onSelect(): void;
  disabled?: boolean;
  danger?: boolean;
}

export interface MenuButtonProps {
  children: ReactNode;
  entries: readonly MenuEntry[];
  disabled?: boolean;
  variant?: ButtonVariant;
  size?: 'normal' | 'small';
  'aria-label'?: string;
  title?: string;
  className?: string;
  align?: 'start' | 'end';
}

const MOVE_KEYS = new Set(['ArrowDown', 'ArrowUp', 'Home', 'End']);

// The entry a key leads to among `count` choosable entries, from `current` (-1: none has the focus
// yet, so Down starts at the first and Up at the last). The arrows wrap around.
export function nextMenuEntry(key: string, current: number, count: number): number | null {
  if (count === 0 || !MOVE_KEYS.has(key)) return null;
  if (key === 'Home') return 0;
  if (key === 'End') return count - 1;
  if (current < 0) return key === 'ArrowDown' ? 0 : count - 1;
  return key === 'ArrowDown' ? (current + 1) % count : (current - 1 + count) % count;
}

function menuItems(menu: HTMLElement | null): HTMLButtonElement[] {
  return menu ? Array.from(menu.querySelectorAll<HTMLButtonElement>('[role="menuitem"]:not(:disabled)')) : [];
}

export function MenuButton({ children, entries, disabled, variant = 'secondary', size, className, align = 'start', title, ...labels }: MenuButtonProps) {
  const [open, setOpen] = useState(false);
  // The focus came back to the button from the keyboard: its ring is drawn, whatever the engine
  // makes of a focus moved by a script, until the focus leaves or the pointer presses.
  const [ringShown, setRingShown] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const menuId = useId();

  useEffect(() => {
    if (!open) return undefined;
    const closeOutside = (event: PointerEvent) => {
      if (event.target instanceof Node && !rootRef.current?.contains(event.target)) setOpen(false);
    };
    const onKey = (event: globalThis.KeyboardEvent) => {
      // Escape closes the menu wherever the focus went (a press on a disabled entry leaves it on
      // the page), and takes it back to the menu's button.
      if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        setOpen(false);
        const trigger = rootRef.current?.querySelector<HTMLButtonElement>('[aria-haspopup]');
        trigger?.focus();
        // A button disabled for the moment takes no focus, and shows no ring later either.
        setRingShown(trigger != null && document.activeElement === trigger);
        return;
      }
      // The arrows drive the menu while the focus is in it, on its button or nowhere: a click does
      // not focus a button in every engine, and the keys then go to the page.
      const focused = document.activeElement;
      const focusHere = !focused || focused === document.body || rootRef.current?.contains(focused);
      if (!focusHere) return;
      const items = menuItems(menuRef.current);
      const next = nextMenuEntry(event.key, items.indexOf(focused as HTMLButtonElement), items.length);
      if (next === null) return;
      event.preventDefault();
      items[next].focus();
    };
    document.addEventListener('pointerdown', closeOutside, true);
    document.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('pointerdown', closeOutside, true);
      document.removeEventListener('keydown', onKey, true);
    };
  }, [open]);

  return (
    <div ref={rootRef} className={`menu-button${className ? ` ${className}` : ''}`}>
      <Button
        variant={variant}
        size={size}
        disabled={disabled}
        className={ringShown ? 'keyboard-focus' : undefined}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        title={open ? undefined : title}
        onClick={() => setOpen((wasOpen) => !wasOpen)}
        onPointerDown={() => setRingShown(false)}
        onBlur={() => setRingShown(false)}
        onKeyDown={(event) => {
          if (event.key === 'ArrowDown' && !open) {
            event.preventDefault();
            setOpen(true);
            requestAnimationFrame(() => menuItems(menuRef.current)[0]?.focus());
          }
        }}
        {...labels}
      >
        {children}
      </Button>
      {open ? (
        <div ref={menuRef} id={menuId} className={`menu-button__menu menu-button__menu--${align}`} role="menu">
          {entries.map((entry) => (
            <button
              key={entry.label}
              type="button"
              role="menuitem"
              className={`menu-button__item${entry.danger ? ' menu-button__item--danger' : ''}`}
              disabled={entry.disabled}
              onPointerMove={(event) => {
                if (document.activeElement !== event.currentTarget) event.currentTarget.focus();
              }}
              onClick={() => {
                setOpen(false);
                entry.onSelect();
              }}
            >
              {entry.label}
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );
}
