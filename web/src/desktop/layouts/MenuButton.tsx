// A button that opens a small menu of entries below it. Choosing an entry closes the menu first; a
// pointer press outside, Escape wherever the focus is (focus back on the button) or the button
// again close it too; the arrow keys move between the entries. A menu that is open stays open when
// its button is disabled for a moment (the layout options during a push): its entries say for
// themselves what is allowed, and nothing vanishes under the pointer.
import { useEffect, useId, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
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

function menuItems(menu: HTMLElement | null): HTMLButtonElement[] {
  return menu ? Array.from(menu.querySelectorAll<HTMLButtonElement>('[role="menuitem"]:not(:disabled)')) : [];
}

export function MenuButton({ children, entries, disabled, variant = 'secondary', size, className, align = 'start', ...labels }: MenuButtonProps) {
  const [open, setOpen] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const menuId = useId();

  useEffect(() => {
    if (!open) return undefined;
    const closeOutside = (event: PointerEvent) => {
      if (event.target instanceof Node && !rootRef.current?.contains(event.target)) setOpen(false);
    };
    // Escape closes the menu wherever the focus went (a press on a disabled entry leaves it on the
    // page), and takes it back to the menu's button.
    const closeOnEscape = (event: globalThis.KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      setOpen(false);
      rootRef.current?.querySelector<HTMLButtonElement>('[aria-haspopup]')?.focus();
    };
    document.addEventListener('pointerdown', closeOutside, true);
    document.addEventListener('keydown', closeOnEscape, true);
    return () => {
      document.removeEventListener('pointerdown', closeOutside, true);
      document.removeEventListener('keydown', closeOnEscape, true);
    };
  }, [open]);

  const moveFocus = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp' && event.key !== 'Home' && event.key !== 'End') return;
    event.preventDefault();
    const items = menuItems(menuRef.current);
    if (items.length === 0) return;
    const current = items.indexOf(document.activeElement as HTMLButtonElement);
    const next =
      event.key === 'Home' ? 0
      : event.key === 'End' ? items.length - 1
      : event.key === 'ArrowDown' ? (current + 1) % items.length
      : (current - 1 + items.length) % items.length;
    items[next].focus();
  };

  return (
    <div ref={rootRef} className={`menu-button${className ? ` ${className}` : ''}`} onKeyDown={open ? moveFocus : undefined}>
      <Button
        variant={variant}
        size={size}
        disabled={disabled}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        onClick={() => setOpen((wasOpen) => !wasOpen)}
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
