// The frame every dialog of the editor uses: a full-window overlay with the box on it. The box is a
// modal dialog with an accessible label; focus moves into its first field when it opens (else its
// first control), Tab and Shift+Tab stay inside it, and focus goes back to where it was when it
// closes. A click on the overlay (pressed and released there, and not the second click of a double
// click) closes the dialog; clicks inside the box never do. With `onSubmit` the box is a form: Enter in a field presses its submit button, and
// does nothing while that button is disabled.
import { useEffect, useRef, type ReactNode, type RefObject } from 'react';
import { focusableElements } from './focusable';
import './DialogFrame.css';

export interface DialogFrameProps {
  label: string;
  onClose(): void;
  // Escape is left to the caller unless this is given (the editor closes its own dialogs in a
  // fixed order, one per key press).
  onEscape?: () => void;
  // The dialog's main action, run by its submit button and by Enter in a field.
  onSubmit?: () => void;
  // The element that takes focus on opening; else the first field, else the first control.
  initialFocus?: RefObject<HTMLElement>;
  className?: string;
  children: ReactNode;
}

const FIELDS = 'input:not([disabled]):not([type="hidden"]):not([type="file"]), select:not([disabled]), textarea:not([disabled])';

function firstFocus(box: HTMLElement): HTMLElement {
  const fields = Array.from(box.querySelectorAll<HTMLElement>(FIELDS)).filter((field) => focusableElements(box).includes(field));
  return fields[0] ?? focusableElements(box)[0] ?? box;
}

export function DialogFrame({ label, onClose, onEscape, onSubmit, initialFocus, className, children }: DialogFrameProps) {
  const boxRef = useRef<HTMLDivElement>(null);
  const pressedOnOverlay = useRef(false);
  // The element asked for when the dialog opened: focus is placed once, on opening.
  const initialFocusOnOpen = useRef(initialFocus);

  useEffect(() => {
    const box = boxRef.current;
    if (!box) return undefined;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    initialFocusOnOpen.current?.current?.focus();
    // No initial element, or one that cannot take the focus now (a disabled button).
    if (!box.contains(document.activeElement)) firstFocus(box).focus();

    // Focus that lands outside (a click on the page behind, a script) is brought back.
    const keepFocusInside = (event: FocusEvent) => {
      if (event.target instanceof Node && !box.contains(event.target)) firstFocus(box).focus();
    };
    // Tab and Shift+Tab cycle through the box's controls, wherever the focus is (also when it fell
    // to the page's body).
    const trapTab = (event: KeyboardEvent) => {
      if (event.key !== 'Tab' || event.defaultPrevented) return;
      const elements = focusableElements(box);
      const current = document.activeElement;
      const inside = current instanceof Node && box.contains(current);
      if (elements.length === 0) {
        event.preventDefault();
        box.focus();
        return;
      }
      const first = elements[0];
      const last = elements[elements.length - 1];
      if (!inside || (event.shiftKey && (current === first || current === box)) || (!event.shiftKey && current === last)) {
        event.preventDefault();
        (event.shiftKey ? last : first).focus();
      }
    };
    document.addEventListener('focusin', keepFocusInside);
    document.addEventListener('keydown', trapTab);
    return () => {
      document.removeEventListener('focusin', keepFocusInside);
      document.removeEventListener('keydown', trapTab);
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

  return (
    <div
      className="dialog-overlay"
      onMouseDown={(event) => {
        pressedOnOverlay.current = event.target === event.currentTarget;
        // A press on the overlay keeps the focus in the box instead of dropping it on the page.
        if (pressedOnOverlay.current) event.preventDefault();
      }}
      onClick={(event) => {
        // The second click of a double click on the button that opened the dialog lands on the
        // overlay: it must not close what the first click just opened.
        if (pressedOnOverlay.current && event.target === event.currentTarget && event.detail < 2) onClose();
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
      >
        {onSubmit ? (
          <form
            className="dialog-box__form"
            noValidate
            onSubmit={(event) => {
              event.preventDefault();
              onSubmit();
            }}
          >
            {children}
          </form>
        ) : (
          children
        )}
      </div>
    </div>
  );
}
