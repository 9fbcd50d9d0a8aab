// What the panel shows about its connection, as a reducer: each event of the connection's life
// (a connect attempt, the socket's open, messages, error and close, a failed send, a disconnect)
// gives the next status, status message, last error, token field and layout. The socket itself,
// the stored token and the connection generation are the provider's.
import { normalizeGridLayout } from '../core/grid';
import { normalizeTokenInput } from '../core/input';
import type { ServerMessage } from '../core/messages';
import type { GridLayout } from '../core/types';
import { isRecord } from '../core/values';

export type LanConnectionStatus = 'idle' | 'connecting' | 'authenticating' | 'connected' | 'error';

export interface LanConnectionState {
  tokenInput: string;
  status: LanConnectionStatus;
  statusMessage: string;
  lastError: string;
  gridLayout: GridLayout | null;
}

export type LanConnectionEvent =
  | { type: 'token-input'; text: string }
  | { type: 'no-token' }
  | { type: 'invalid-token'; token: string }
  | { type: 'connecting'; token: string }
  | { type: 'socket-unavailable' }
  | { type: 'opened' }
  | { type: 'message'; message: ServerMessage }
  | { type: 'socket-error' }
  | { type: 'closed' }
  | { type: 'send-failed'; error: string }
  | { type: 'disconnected' };

export const MESSAGES = {
  enterToken: 'Enter token to connect.',
  invalidToken: 'Enter a valid 6-character token.',
  invalidTokenDetail: 'Token must be exactly 6 characters using A-Z and 0-9.',
  connecting: 'Connecting to WebSocket server...',
  connectionFailed: 'Connection failed.',
  invalidUrl: 'Invalid WebSocket URL.',
  authenticating: 'Authenticating token...',
  connected: 'Connected',
  authFailed: 'Authentication failed. Enter token to connect.',
  rejected: 'Server rejected the request.',
  socketError: 'WebSocket error.',
  couldNotConnect: 'Could not connect WebSocket.',
  disconnectedByServer: 'Disconnected. Reconnect with token.',
  closed: 'Connection closed.',
  sendFailed: 'Unable to send grid action.',
  notConnected: 'WebSocket is not connected.',
  couldNotSend: 'Could not send WebSocket message.',
  disconnected: 'Disconnected. Enter token to connect.',
} as const;

export function initialConnectionState(tokenInput: string): LanConnectionState {
  return { tokenInput, status: 'idle', statusMessage: MESSAGES.enterToken, lastError: '', gridLayout: null };
}

// The "error" payload's code and message ("WebSocket error." when it carries none).
export function readServerError(payload: unknown): { code: string; message: string } {
  const record = isRecord(payload) ? payload : {};
  const code = typeof record.code === 'string' ? record.code : '';
  const message = typeof record.message === 'string' && record.message !== '' ? record.message : MESSAGES.socketError;
  return { code, message };
}

function connected(state: LanConnectionState, changes: Partial<LanConnectionState> = {}): LanConnectionState {
  return { ...state, status: 'connected', statusMessage: MESSAGES.connected, lastError: '', ...changes };
}

function onMessage(state: LanConnectionState, { type, payload }: ServerMessage): LanConnectionState {
  switch (type) {
    case 'error': {
      const { code, message } = readServerError(payload);
      if (code === 'unauthorized') {
        return { ...state, tokenInput: '', status: 'error', statusMessage: MESSAGES.authFailed, lastError: message };
      }
      return { ...state, status: 'error', statusMessage: MESSAGES.rejected, lastError: message };
    }
    case 'grid/layout':
      // A payload that is not a layout at all leaves the panel as it is.
      if (!isRecord(payload)) return state;
      return connected(state, { gridLayout: normalizeGridLayout(payload) });
    case 'brightness/state':
    case 'brightness/changed':
      return connected(state);
    case 'grid/action_result': {
      if (!isRecord(payload)) return state;
      if (payload.ok === true) return { ...state, lastError: '' };
      if (payload.ok === false) {
        return { ...state, lastError: typeof payload.message === 'string' ? payload.message : '' };
      }
      return state;
    }
    default:
      return state;
  }
}

export function lanConnectionReducer(state: LanConnectionState, event: LanConnectionEvent): LanConnectionState {
  switch (event.type) {
    case 'token-input':
      return { ...state, tokenInput: normalizeTokenInput(event.text) };
    case 'no-token':
      return { ...state, status: 'idle', statusMessage: MESSAGES.enterToken, lastError: '' };
    case 'invalid-token':
      return {
        ...state,
        tokenInput: event.token,
        status: 'idle',
        statusMessage: MESSAGES.invalidToken,
        lastError: MESSAGES.invalidTokenDetail,
      };
    case 'connecting':
      return { ...state, tokenInput: event.token, status: 'connecting', statusMessage: MESSAGES.connecting, lastError: '' };
    case 'socket-unavailable':
      return { ...state, status: 'error', statusMessage: MESSAGES.connectionFailed, lastError: MESSAGES.invalidUrl };
    case 'opened':
      return { ...state, status: 'authenticating', statusMessage: MESSAGES.authenticating };
    case 'message':
      return onMessage(state, event.message);
    case 'socket-error':
      return { ...state, status: 'error', statusMessage: MESSAGES.connectionFailed, lastError: MESSAGES.couldNotConnect };
    case 'closed':
      if (state.status === 'connected') return { ...state, status: 'idle', statusMessage: MESSAGES.disconnectedByServer };
      return { ...state, status: 'error', statusMessage: MESSAGES.closed };
    case 'send-failed':
      return { ...state, status: 'error', statusMessage: MESSAGES.sendFailed, lastError: event.error };
    case 'disconnected':
      return {
        ...state,
        gridLayout: null,
        status: 'idle',
        statusMessage: MESSAGES.disconnected,
        lastError: '',
      };
  }
}
