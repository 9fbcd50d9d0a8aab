import { act, fireEvent, render, renderHook, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeWebSocket } from '../../test-support/fakeWebSocket';
import { LanPanelRoot } from './LanPanelRoot';
import { useLanSocket } from './LanSocketProvider';

const API_BASE = 'http://192.168.1.20:3875';
const STORAGE_KEY = 'tolvex_lan_token';

const LAYOUT = {
  buttons: [
    { label: 'One', action: { type: 'none' }, style: {} },
    { label: 'Two', action: { type: 'none' }, style: {} },
  ],
  columns: 2,
  rows: 1,
  style: { backgroundColor: '', backgroundMediaUrl: '' },
  version: 1,
};

function renderPanel() {
  return render(<LanPanelRoot apiBase={API_BASE} />);
}

const tokenField = () => screen.getByLabelText('Connection token') as HTMLInputElement;
const statusText = () => screen.getByRole('status').textContent;
const errorText = () => screen.queryByRole('alert')?.textContent ?? '';
const gridShown = () => screen.queryByRole('region', { name: 'Button grid' }) !== null;

function typeAndConnect(token: string) {
  fireEvent.change(tokenField(), { target: { value: token } });
  fireEvent.click(screen.getByRole('button', { name: /^Connect/ }));
}

// The server's side of the latest socket, each step inside act().
const server = {
  open: (socket = FakeWebSocket.latest()) => act(() => socket.open()),
  send: (message: unknown, socket = FakeWebSocket.latest()) => act(() => socket.receive(message)),
  fail: (socket = FakeWebSocket.latest()) => act(() => socket.fail()),
  close: (socket = FakeWebSocket.latest()) => act(() => socket.finishClose()),
};

async function connectedPanel(token = 'AB12CD') {
  window.localStorage.setItem(STORAGE_KEY, token);
  const view = renderPanel();
  server.open();
  server.send({ type: 'grid/layout', payload: LAYOUT });
  expect(gridShown()).toBe(true);
  return view;
}

beforeEach(() => {
  FakeWebSocket.install();
  window.localStorage.clear();
  window.history.replaceState(null, '', '/');
});
afterEach(() => window.history.replaceState(null, '', '/'));

describe('LanSocketProvider: start', () => {
  it('without a token shows the empty token screen and forgets a stored value that is no token', () => {
    window.localStorage.setItem(STORAGE_KEY, '--');
    renderPanel();
    expect(screen.getByRole('heading', { name: 'Connect To Tolvex' })).toBeTruthy();
    expect(statusText()).toBe('Status: Enter token to connect.');
    expect(errorText()).toBe('');
    expect(tokenField().value).toBe('');
    expect(window.localStorage.getItem(STORAGE_KEY)).toBeNull();
    expect(FakeWebSocket.instances).toHaveLength(0);
  });

  it('with a token in the address connects at once and removes only the token from the address', () => {
    window.localStorage.setItem(STORAGE_KEY, 'ZZZ999');
    window.history.replaceState(null, '', '/panel?x=1&token=ab-12 cd&y=2#keys');
    const entries = window.history.length;
    renderPanel();
    expect(`${window.location.pathname}${window.location.search}${window.location.hash}`).toBe('/panel?x=1&y=2#keys');
    expect(window.history.length).toBe(entries);
    expect(tokenField().value).toBe('AB12CD');
    expect(window.localStorage.getItem(STORAGE_KEY)).toBe('AB12CD');
    expect(FakeWebSocket.latest().url).toBe('ws://192.168.1.20:3875/ws');
    server.open();
    expect(FakeWebSocket.latest().sent).toEqual(['{"type":"auth","token":"AB12CD"}']);
  });

  it('with a malformed token in the address shows it and does not try the stored token', () => {
    window.localStorage.setItem(STORAGE_KEY, 'ZZZ999');
    window.history.replaceState(null, '', '/?token=ab1');
    renderPanel();
    expect(window.location.search).toBe('');
    expect(tokenField().value).toBe('AB1');
    expect(statusText()).toBe('Status: Enter a valid 6-character token.');
    expect(errorText()).toBe('Token must be exactly 6 characters using A-Z and 0-9.');
    expect(FakeWebSocket.instances).toHaveLength(0);
    expect(window.localStorage.getItem(STORAGE_KEY)).toBe('ZZZ999');
  });

  it('keeps an address parameter that normalises to nothing and uses the stored token', () => {
    window.localStorage.setItem(STORAGE_KEY, 'zz-z999');
    window.history.replaceState(null, '', '/?token=--');
    renderPanel();
    expect(window.location.search).toBe('?token=--');
    expect(tokenField().value).toBe('ZZZ999');
    server.open();
    expect(FakeWebSocket.latest().sent).toEqual(['{"type":"auth","token":"ZZZ999"}']);
  });

  it('drops the connection when the panel goes away', () => {
    window.localStorage.setItem(STORAGE_KEY, 'AB12CD');
    const view = renderPanel();
    const socket = FakeWebSocket.latest();
    view.unmount();
    expect(socket.closeCalls).toBe(1);
  });
});

describe('LanSocketProvider: the state table', () => {
  it('connect with a malformed token: idle with the format error, an open connection untouched', async () => {
    await connectedPanel();
    const socket = FakeWebSocket.latest();
    server.send({ type: 'error', payload: { code: 'bad_request', message: 'Invalid grid/press payload' } });
    typeAndConnect('ab1');
    expect(statusText()).toBe('Status: Enter a valid 6-character token.');
    expect(errorText()).toBe('Token must be exactly 6 characters using A-Z and 0-9.');
    expect(socket.closeCalls).toBe(0);
    expect(FakeWebSocket.instances).toHaveLength(1);
  });

  it('connect with a good token: connecting, stored before the server answers, the button busy', () => {
    renderPanel();
    typeAndConnect(' xy-98 7z ');
    expect(tokenField().value).toBe('XY987Z');
    expect(statusText()).toBe('Status: Connecting to WebSocket server...');
    expect(window.localStorage.getItem(STORAGE_KEY)).toBe('XY987Z');
    const button = screen.getByRole('button', { name: 'Connecting...' }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    server.open();
    expect(statusText()).toBe('Status: Authenticating token...');
    expect((screen.getByRole('button', { name: 'Connecting...' }) as HTMLButtonElement).disabled).toBe(true);
    expect(FakeWebSocket.latest().sent).toEqual(['{"type":"auth","token":"XY987Z"}']);
  });

  it('a socket that cannot be created: "Connection failed." with "Invalid WebSocket URL."', () => {
    renderPanel();
    FakeWebSocket.failNextConstruction = new SyntaxError('bad URL');
    typeAndConnect('AB12CD');
    expect(statusText()).toBe('Status: Connection failed.');
    expect(errorText()).toBe('Invalid WebSocket URL.');
    expect(screen.getByRole('button', { name: 'Connect' })).toBeTruthy();
  });

  it.each([
    ['grid/layout', LAYOUT],
    ['brightness/state', { display: 'primary', value: 40 }],
    ['brightness/changed', { display: 'primary', value: 41 }],
  ])('"%s" after authentication shows the grid and empties the last error', (type, payload) => {
    window.localStorage.setItem(STORAGE_KEY, 'AB12CD');
    renderPanel();
    server.open();
    server.send({ type, payload });
    expect(gridShown()).toBe(true);
  });

  it('a layout or brightness message brings the grid back after a rejected request, with the error gone', async () => {
    await connectedPanel();
    server.send({ type: 'error', payload: { code: 'bad_request', message: 'Grid button index is out of range' } });
    expect(gridShown()).toBe(false);
    expect(statusText()).toBe('Status: Server rejected the request.');
    expect(errorText()).toBe('Grid button index is out of range');
    expect(FakeWebSocket.latest().closeCalls).toBe(0);
    server.send({ type: 'brightness/changed', payload: { display: 'primary', value: 10 } });
    expect(gridShown()).toBe(true);
    server.send({ type: 'error', payload: { code: 'backend_error' } });
    expect(errorText()).toBe('WebSocket error.');
    server.send({ type: 'grid/layout', payload: LAYOUT });
    server.close();
    expect(errorText()).toBe('');
  });

  it('"unauthorized" forgets the token, empties the field and drops the connection', () => {
    window.localStorage.setItem(STORAGE_KEY, 'AB12CD');
    renderPanel();
    const socket = FakeWebSocket.latest();
    server.open();
    server.send({ type: 'error', payload: { code: 'unauthorized', message: 'Invalid token' } });
    expect(statusText()).toBe('Status: Authentication failed. Enter token to connect.');
    expect(errorText()).toBe('Invalid token');
    expect(tokenField().value).toBe('');
    expect(window.localStorage.getItem(STORAGE_KEY)).toBeNull();
    expect(socket.closeCalls).toBe(1);
    // The server's close that follows belongs to a dropped socket.
    server.close(socket);
    expect(statusText()).toBe('Status: Authentication failed. Enter token to connect.');
  });

  it('"unauthorized" without a message shows "WebSocket error."', () => {
    window.localStorage.setItem(STORAGE_KEY, 'AB12CD');
    renderPanel();
    server.open();
    server.send({ type: 'error', payload: { code: 'unauthorized' } });
    expect(errorText()).toBe('WebSocket error.');
  });

  it('a connection that cannot be made ends in "Connection closed." with "Could not connect WebSocket."', () => {
    window.localStorage.setItem(STORAGE_KEY, 'AB12CD');
    renderPanel();
    server.fail();
    expect(statusText()).toBe('Status: Connection failed.');
    expect(errorText()).toBe('Could not connect WebSocket.');
    server.close();
    expect(statusText()).toBe('Status: Connection closed.');
    expect(errorText()).toBe('Could not connect WebSocket.');
    expect(window.localStorage.getItem(STORAGE_KEY)).toBe('AB12CD');
    expect(tokenField().value).toBe('AB12CD');
  });

  it('a server that ends a connection in use: idle, and one press of "Connect" reconnects', async () => {
    await connectedPanel();
    server.close();
    expect(statusText()).toBe('Status: Disconnected. Reconnect with token.');
    expect(tokenField().value).toBe('AB12CD');
    fireEvent.click(screen.getByRole('button', { name: 'Connect' }));
    expect(FakeWebSocket.instances).toHaveLength(2);
    server.open();
    expect(FakeWebSocket.latest().sent).toEqual(['{"type":"auth","token":"AB12CD"}']);
  });

  it('a press on a closing socket: "Unable to send grid action." with "WebSocket is not connected."', async () => {
    await connectedPanel();
    act(() => {
      FakeWebSocket.latest().readyState = FakeWebSocket.CLOSING;
    });
    fireEvent.pointerDown(screen.getByRole('button', { name: 'One' }));
    fireEvent.pointerUp(screen.getByRole('button', { name: 'One' }));
    expect(gridShown()).toBe(false);
    expect(statusText()).toBe('Status: Unable to send grid action.');
    expect(errorText()).toBe('WebSocket is not connected.');
  });

  it('a press whose send throws: "Could not send WebSocket message."', async () => {
    await connectedPanel();
    FakeWebSocket.latest().sendError = new Error('boom');
    fireEvent.pointerDown(screen.getByRole('button', { name: 'Two' }));
    fireEvent.pointerUp(screen.getByRole('button', { name: 'Two' }));
    expect(statusText()).toBe('Status: Unable to send grid action.');
    expect(errorText()).toBe('Could not send WebSocket message.');
  });

  it('"Disconnect": idle, the socket closed, the token kept in the field and in storage', async () => {
    await connectedPanel();
    const socket = FakeWebSocket.latest();
    fireEvent.click(screen.getByRole('button', { name: 'Disconnect' }));
    expect(statusText()).toBe('Status: Disconnected. Enter token to connect.');
    expect(errorText()).toBe('');
    expect(socket.closeCalls).toBe(1);
    expect(tokenField().value).toBe('AB12CD');
    expect(window.localStorage.getItem(STORAGE_KEY)).toBe('AB12CD');
    server.close(socket);
    expect(statusText()).toBe('Status: Disconnected. Enter token to connect.');
  });
});

describe('LanTokenGate: Enter in the token field', () => {
  it('connects as "Connect" does, and starts no second attempt while one is under way', async () => {
    const user = userEvent.setup();
    renderPanel();
    await user.type(tokenField(), 'ab12c');
    await user.keyboard('{Enter}');
    // A malformed token: the format error, as from the button, and no socket.
    expect(statusText()).toBe('Status: Enter a valid 6-character token.');
    expect(FakeWebSocket.instances).toHaveLength(0);
    await user.type(tokenField(), 'd{Enter}');
    expect(statusText()).toBe('Status: Connecting to WebSocket server...');
    expect(FakeWebSocket.instances).toHaveLength(1);
    await user.keyboard('{Enter}');
    server.open();
    expect(statusText()).toBe('Status: Authenticating token...');
    await user.keyboard('{Enter}');
    expect(FakeWebSocket.instances).toHaveLength(1);
    expect((screen.getByRole('button', { name: 'Connecting...' }) as HTMLButtonElement).disabled).toBe(true);
    expect(FakeWebSocket.latest().sent).toEqual(['{"type":"auth","token":"AB12CD"}']);
    server.send({ type: 'grid/layout', payload: LAYOUT });
    expect(gridShown()).toBe(true);
  });

  it('starts no second attempt when the form is submitted while one is under way, its button disabled', async () => {
    // WebKit (Safari on a phone) submits a form of one field on Enter or "Go" even while its
    // submit button is disabled; Chromium and jsdom do not, so the form is submitted directly.
    renderPanel();
    fireEvent.change(tokenField(), { target: { value: 'AB12CD' } });
    const form = tokenField().closest('form')!;
    fireEvent.submit(form);
    expect(statusText()).toBe('Status: Connecting to WebSocket server...');
    fireEvent.submit(form);
    server.open();
    fireEvent.submit(form);
    expect(FakeWebSocket.instances).toHaveLength(1);
    expect(FakeWebSocket.latest().closeCalls).toBe(0);
    server.send({ type: 'grid/layout', payload: LAYOUT });
    expect(gridShown()).toBe(true);
  });
});

describe('LanSocketProvider: messages and generations', () => {
  it('ignores frames that are not JSON and messages of other types', async () => {
    await connectedPanel();
    server.send('not json');
    server.send({ type: 'grid/unknown', payload: {} });
    server.send({ type: 'grid/layout', payload: 'not a layout' });
    server.send([1, 2]);
    expect(gridShown()).toBe(true);
    expect(screen.getAllByRole('button').map((key) => key.textContent)).toEqual(['One', 'Two', 'Disconnect']);
  });

  it('keeps a failed action as the last error without leaving the grid, seen when the token screen returns', async () => {
    await connectedPanel();
    server.send({ type: 'grid/action_result', payload: { index: 0, message: 'Step 1 failed: No such file', ok: false } });
    expect(gridShown()).toBe(true);
    server.send({ type: 'grid/action_result', payload: { index: 0, message: 'Action executed.', ok: true } });
    server.send({ type: 'grid/action_result', payload: { index: 1, message: 'Script is missing', ok: false } });
    server.close();
    expect(statusText()).toBe('Status: Disconnected. Reconnect with token.');
    expect(errorText()).toBe('Script is missing');
  });

  it('a new attempt closes the previous socket first, and nothing the old one reports counts', async () => {
    await connectedPanel();
    const first = FakeWebSocket.latest();
    // A rejected request leaves the socket open and shows the token screen.
    server.send({ type: 'error', payload: { code: 'bad_request', message: 'Invalid grid/press payload' } });
    typeAndConnect('CD34EF');
    const second = FakeWebSocket.latest();
    expect(second).not.toBe(first);
    expect(first.closeCalls).toBe(1);
    server.send({ type: 'grid/layout', payload: LAYOUT }, first);
    server.fail(first);
    server.close(first);
    expect(statusText()).toBe('Status: Connecting to WebSocket server...');
    expect(errorText()).toBe('');
    server.open(second);
    expect(second.sent).toEqual(['{"type":"auth","token":"CD34EF"}']);
    server.send({ type: 'grid/layout', payload: LAYOUT }, second);
    expect(gridShown()).toBe(true);
  });

  it('reloading with a stored token reconnects without asking', () => {
    window.localStorage.setItem(STORAGE_KEY, 'AB12CD');
    const first = renderPanel();
    server.open();
    first.unmount();
    renderPanel();
    expect(FakeWebSocket.instances).toHaveLength(2);
    expect(statusText()).toBe('Status: Connecting to WebSocket server...');
  });
});

describe('useLanSocket', () => {
  it('refuses to work outside its provider', () => {
    const quiet = console.error;
    console.error = () => {};
    try {
      expect(() => renderHook(() => useLanSocket())).toThrow('useLanSocket must be used inside LanSocketProvider');
    } finally {
      console.error = quiet;
    }
  });
});
