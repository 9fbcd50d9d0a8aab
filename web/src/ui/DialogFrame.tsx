// The frame every dialog of the editor uses: a full-window overlay with the box on it. The box is a
// modal dialog with an accessible label; focus moves into it when it opens, Tab and Shift+Tab stay
// inside it, and focus goes back to where it was when it closes. A click on the overlay (pressed
// and released there) closes the dialog; clicks inside the box never do.
import { useEffect, useRef, type KeyboardEvent as ReactKeyboardEvent, type ReactNode, type RefObject } from 'react';
import { focusableElements } from './focusable';
import './DialogFrame.css';

export interface DialogFrameProps {
  label: string;
  onClose(): void;
  // Escape is left to the caller unless this is given (the editor closes its own dialogs in a
  // fixed order, one per key press).
  onEscape?: () => void;
  // The element that takes focus on opening; else the first focusable one, else the box.
  initialFocus?: RefObject<HTMLElement>;
  className?: string;
  children: ReactNode;
}

export function DialogFrame({ label, onClose, onEscape, initialFocus, className, children }: DialogFrameProps) {
  const boxRef = useRef<HTMLDivElement>(null);
  const pressedOnOverlay = useRef(false);

  useEffect(() => {
    const box = boxRef.current;
    if (!box) return undefined;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const first = initialFocus?.current ?? focusableElements(box)[0] ?? box;
    first.focus();

    // Focus that lands outside (a click on the page behind, a script) is brought back.
    const keepFocusInside = (event: FocusEvent) => {
      if (event.target instanceof Node && !box.contains(event.target)) (focusableElements(box)[0] ?? box).focus();
    };
    document.addEventListener('focusin', keepFocusInside);
    return () => {
      document.removeEventListener('focusin', keepFocusInside);
      if (opener && opener.isConnected) opener.focus();
    };
    // The frame is mounted once per opening: focus is placed when it opens, not on every render.
  }, []);

  useEffect(() => {
    if (!onEscape) return undefined;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        onEscape();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onEscape]);

  const trapTab = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'Tab' || !boxRef.current) return;
    const elements = focusableElements(boxRef.current);
    if (elements.length === 0) {
      event.preventDefault();
      return;
    }
    const first = elements[0];
    const last = elements[elements.length - 1];
    const current = document.activeElement;
    if (event.shiftKey && (current === first || current === boxRef.current)) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && current === last) {
      event.preventDefault();
      first.focus();
    }
  };

  return (
    <div
      className="dialog-overlay"
      onMouseDown={(event) => {
        pressedOnOverlay.current = event.target === event.currentTarget;
      }}
      onClick={(event) => {
        if (pressedOnOverlay.current && event.target === event.currentTarget) onClose();
        pressedOnOverlay.current = false;
      }}
    >
      <div
        ref={boxRef}
        className={`dialog-box${className ? ` ${className}` : ''}`}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        tabIndex={-1}
        onKeyDown={trapTab}
      >
        {children}
      </div>
    </div>
  );
}
