// A button that opens a small menu of entries below it. Choosing an entry closes the menu first; a
// pointer press outside, Escape wherever the focus is (focus back on the button, drawn with its
// ring) or the button again close it too. As in a desktop menu, the arrow keys, Home and End move
// one highlight over the entries and the pointer moves the same highlight: the highlighted entry is
// the one with the focus. A menu that is open stays open when its button is disabled for a moment
// (the layout options during a push): its entries say for themselves what is allowed, and nothing
// vanishes under the pointer.
//
// The button's tooltip is the page's own, not the engine's title tooltip: WebKitGTK keeps a title
// tooltip where it showed until the pointer moves again, over the menu's first entry once the menu
// opened under it. This one shows after the pointer rested on the button for a moment, as a
// desktop's does, and goes when the pointer leaves, a button or key is pressed, or the menu opens.
import { useCallback, useEffect, useId, useRef, useState, type ReactNode } from 'react';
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
  // Shown when the pointer rests on the button.
  tooltip?: string;
  className?: string;
  align?: 'start' | 'end';
}

const MOVE_KEYS = new Set(['ArrowDown', 'ArrowUp', 'Home', 'End']);

// How long the pointer rests on the button before its tooltip shows (GTK's own delay).
const TOOLTIP_DELAY_MS = 500;

// The tooltip: shown once the pointer rested on the button, hidden by anything else.
function useRestingTooltip(text: string | undefined) {
  const [shown, setShown] = useState(false);
  const timer = useRef<number | undefined>(undefined);
  const hide = useCallback(() => {
    window.clearTimeout(timer.current);
    timer.current = undefined;
    setShown(false);
  }, []);
  const rest = useCallback(() => {
    window.clearTimeout(timer.current);
    timer.current = window.setTimeout(() => setShown(true), TOOLTIP_DELAY_MS);
  }, []);
  useEffect(() => () => window.clearTimeout(timer.current), []);
  return { shown: shown && text !== undefined, rest, hide };
}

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

export function MenuButton({ children, entries, disabled, variant = 'secondary', size, className, align = 'start', tooltip: tooltipText, ...labels }: MenuButtonProps) {
  const [open, setOpen] = useState(false);
  // The focus came back to the button from the keyboard: its ring is drawn, whatever the engine
  // makes of a focus moved by a script, until the focus leaves or the pointer presses.
  const [ringShown, setRingShown] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const menuId = useId();
  const tooltip = useRestingTooltip(tooltipText);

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
    <div
      ref={rootRef}
      className={`menu-button${className ? ` ${className}` : ''}`}
      onPointerEnter={(event) => {
        // A pen or a finger has no hover to rest. On the frame, so a button disabled for the
        // moment shows its tooltip too.
        if (event.pointerType === 'mouse' && !open) tooltip.rest();
      }}
      onPointerDownCapture={tooltip.hide}
      onKeyDownCapture={tooltip.hide}
      onPointerLeave={tooltip.hide}
    >
      <Button
        variant={variant}
        size={size}
        disabled={disabled}
        className={ringShown ? 'keyboard-focus' : undefined}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        onClick={() => {
          tooltip.hide();
          setOpen((wasOpen) => !wasOpen);
        }}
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
      {tooltip.shown && !open ? (
        <span className={`menu-button__tooltip menu-button__tooltip--${align}`} aria-hidden="true">
          {tooltipText}
        </span>
      ) : null}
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
