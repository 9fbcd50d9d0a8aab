// A WebSocket stand-in for jsdom tests: every socket the page creates is recorded, and the test
// plays the server's side (open, messages, error, close) on it. `install` puts the class in place
// of the global WebSocket for the current test.
import { vi } from 'vitest';

export class FakeWebSocket {
  static readonly CONNECTING = 0;
  static readonly OPEN = 1;
  static readonly CLOSING = 2;
  static readonly CLOSED = 3;

  static instances: FakeWebSocket[] = [];
  // When set, the next construction throws it (a URL the browser refuses).
  static failNextConstruction: Error | null = null;

  readonly url: string;
  readyState = FakeWebSocket.CONNECTING;
  readonly sent: string[] = [];
  closeCalls = 0;
  // When set, send throws it even while open.
  sendError: Error | null = null;
  onopen: ((event: Event) => void) | null = null;
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  onclose: ((event: CloseEvent) => void) | null = null;

  static install() {
    FakeWebSocket.instances = [];
    FakeWebSocket.failNextConstruction = null;
    vi.stubGlobal('WebSocket', FakeWebSocket);
  }

  static latest(): FakeWebSocket {
    const socket = FakeWebSocket.instances.at(-1);
    if (!socket) throw new Error('no WebSocket was created');
    return socket;
  }

  constructor(url: string) {
    const failure = FakeWebSocket.failNextConstruction;
    if (failure) {
      FakeWebSocket.failNextConstruction = null;
      throw failure;
    }
    this.url = url;
    FakeWebSocket.instances.push(this);
  }

  send(text: string) {
    if (this.readyState !== FakeWebSocket.OPEN) throw new DOMException('Still in CONNECTING state.', 'InvalidStateError');
    if (this.sendError) throw this.sendError;
    this.sent.push(text);
  }

  close() {
    this.closeCalls += 1;
    if (this.readyState < FakeWebSocket.CLOSING) this.readyState = FakeWebSocket.CLOSING;
  }

  // ---- the server's side ----

  open() {
    this.readyState = FakeWebSocket.OPEN;
    this.onopen?.(new Event('open'));
  }

  // A frame from the server: text as it is, anything else as JSON.
  receive(message: unknown) {
    const data = typeof message === 'string' ? message : JSON.stringify(message);
    this.onmessage?.(new MessageEvent('message', { data }));
  }

  fail() {
    this.onerror?.(new Event('error'));
  }

  finishClose() {
    this.readyState = FakeWebSocket.CLOSED;
    this.onclose?.(new CloseEvent('close'));
  }
}
