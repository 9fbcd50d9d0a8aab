// jsdom has no PointerEvent; this one carries the fields the panel reads (pointer id and type,
// the mouse button) so that fireEvent.pointerDown(...) builds real pointer events.
import { vi } from 'vitest';

class TestPointerEvent extends MouseEvent {
  readonly pointerId: number;
  readonly pointerType: string;
  readonly isPrimary: boolean;

  constructor(type: string, init: PointerEventInit = {}) {
    super(type, init);
    this.pointerId = init.pointerId ?? 1;
    this.pointerType = init.pointerType ?? 'mouse';
    this.isPrimary = init.isPrimary ?? true;
  }
}

export function installPointerEvents() {
  if (typeof window.PointerEvent !== 'function') vi.stubGlobal('PointerEvent', TestPointerEvent);
}
