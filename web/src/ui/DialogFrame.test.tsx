import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { DialogFrame } from './DialogFrame';

function Harness({ onClose = () => undefined, onEscape }: { onClose?: () => void; onEscape?: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Open
      </button>
      {open ? (
        <DialogFrame
          label="Sample dialog"
          onClose={() => {
            onClose();
            setOpen(false);
          }}
          onEscape={onEscape}
        >
          <input aria-label="First" />
          <button type="button" disabled>
            Off
          </button>
          <button type="button">Last</button>
        </DialogFrame>
      ) : null}
    </>
  );
}

function openDialog() {
  const opener = screen.getByRole('button', { name: 'Open' });
  opener.focus();
  fireEvent.click(opener);
  return { opener, dialog: screen.getByRole('dialog', { name: 'Sample dialog' }) };
}

describe('DialogFrame', () => {
  it('is a labelled modal dialog that takes focus and gives it back', () => {
    render(<Harness />);
    const { opener, dialog } = openDialog();
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(document.activeElement).toBe(screen.getByLabelText('First'));
    fireEvent.mouseDown(dialog.parentElement!);
    fireEvent.click(dialog.parentElement!);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it('keeps Tab and Shift+Tab inside the box, skipping disabled controls', () => {
    render(<Harness />);
    openDialog();
    const first = screen.getByLabelText('First');
    const last = screen.getByRole('button', { name: 'Last' });
    last.focus();
    fireEvent.keyDown(last, { key: 'Tab' });
    expect(document.activeElement).toBe(first);
    fireEvent.keyDown(first, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(last);
    // Focus taken outside is brought back in.
    screen.getByRole('button', { name: 'Open' }).focus();
    expect(document.activeElement).toBe(first);
  });

  it('closes only on a click that starts and ends on the overlay', () => {
    const onClose = vi.fn();
    render(<Harness onClose={onClose} />);
    const { dialog } = openDialog();
    const overlay = dialog.parentElement!;
    fireEvent.mouseDown(dialog);
    fireEvent.mouseUp(overlay);
    fireEvent.click(overlay);
    fireEvent.mouseDown(screen.getByRole('button', { name: 'Last' }));
    fireEvent.click(screen.getByRole('button', { name: 'Last' }));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(overlay);
    fireEvent.click(overlay);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('leaves Escape to the caller unless asked to handle it', () => {
    const onEscape = vi.fn();
    const { unmount } = render(<Harness />);
    openDialog();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.getByRole('dialog')).toBeTruthy();
    unmount();
    render(<Harness onEscape={onEscape} />);
    openDialog();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onEscape).toHaveBeenCalledTimes(1);
  });
});

describe('DialogFrame, as the keyboard and the pointer meet it', () => {
  function Form({ onSubmit, onClose = () => undefined }: { onSubmit: () => void; onClose?: () => void }) {
    return (
      <DialogFrame label="Form dialog" onClose={onClose} onSubmit={onSubmit}>
        <button type="button">Help</button>
        <input aria-label="Name" />
        <button type="submit">Save</button>
      </DialogFrame>
    );
  }

  it('starts in the first field, not the first control, and submits through its form', () => {
    const onSubmit = vi.fn();
    render(<Form onSubmit={onSubmit} />);
    expect(document.activeElement).toBe(screen.getByLabelText('Name'));
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(onSubmit).toHaveBeenCalledTimes(1);
  });

  it('brings Tab back into the box when the focus fell to the page', () => {
    render(<Form onSubmit={() => undefined} />);
    (document.activeElement as HTMLElement).blur();
    expect(document.activeElement).toBe(document.body);
    fireEvent.keyDown(document.body, { key: 'Tab' });
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Help' }));
    (document.activeElement as HTMLElement).blur();
    fireEvent.keyDown(document.body, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Save' }));
  });

  it('is not closed by the second click of a double click that opened it', () => {
    const onClose = vi.fn();
    render(<Form onSubmit={() => undefined} onClose={onClose} />);
    const overlay = screen.getByRole('dialog').parentElement!;
    fireEvent.mouseDown(overlay, { detail: 2 });
    fireEvent.click(overlay, { detail: 2 });
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(overlay, { detail: 1 });
    fireEvent.click(overlay, { detail: 1 });
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
