// The panel's one WebSocket connection: the token from the address, storage or the user, the
// "auth" message, the last layout, and the presses. Every attempt and every drop raises the
// connection generation; a socket whose generation has passed is no longer heard.
import { createContext, useCallback, useContext, useEffect, useMemo, useReducer, useRef, useState, type ReactNode } from 'react';
import { isValidToken, normalizeTokenInput } from '../core/input';
import { removeTokenFromLocation, tokenFromLocation, toWebSocketUrl } from '../core/location';
import { authMessage, pressMessage, readServerMessage } from '../core/messages';
import type { GridLayout } from '../core/types';
import {
  initialConnectionState,
  lanConnectionReducer,
  MESSAGES,
  readServerError,
  type LanConnectionStatus,
} from './connectionState';
import type { GestureTrigger } from './gestures';
import { readStoredToken, removeStoredToken, writeStoredToken } from './tokenStorage';

export interface LanSocketValue {
  tokenInput: string;
  setTokenInput(text: string): void;
  connect(): Promise<void>;
  disconnect(): void;
  pressGridButton(index: number, trigger: GestureTrigger): void;
  gridLayout: GridLayout | null;
  status: LanConnectionStatus;
  statusMessage: string;
  lastError: string;
  requiresTokenEntry: boolean;
}

const LanSocketContext = createContext<LanSocketValue | null>(null);

export function useLanSocket(): LanSocketValue {
  const value = useContext(LanSocketContext);
  if (!value) throw new Error('useLanSocket must be used inside LanSocketProvider');
  return value;
}

const SOCKET_OPEN = 1;

// The token the page starts with: the address's, else the stored one. An address token that
// normalises to something hides the stored token even when it is malformed.
function startingTokens() {
  const fromAddress = tokenFromLocation();
  return { fromAddress, token: fromAddress !== '' ? fromAddress : normalizeTokenInput(readStoredToken()) };
}

export interface LanSocketProviderProps {
  apiBase: string;
  children?: ReactNode;
}

export function LanSocketProvider({ apiBase, children }: LanSocketProviderProps) {
  const [start] = useState(startingTokens);
  const [state, dispatch] = useReducer(lanConnectionReducer, start.token, initialConnectionState);
  const socketRef = useRef<WebSocket | null>(null);
  const generationRef = useRef(0);
  const tokenRef = useRef(state.tokenInput);
  tokenRef.current = state.tokenInput;
  const apiBaseRef = useRef(apiBase);
  apiBaseRef.current = apiBase;

  const dropConnection = useCallback(() => {
    generationRef.current += 1;
    const socket = socketRef.current;
    socketRef.current = null;
    if (!socket) return;
    try {
      socket.close();
    } catch {
      // Already closed.
    }
  }, []);

  const connectWith = useCallback(
    (text: string) => {
      const token = normalizeTokenInput(text);
      if (!isValidToken(token)) {
        dispatch({ type: 'invalid-token', token });
        return;
      }
      dispatch({ type: 'connecting', token });
      writeStoredToken(token);
      dropConnection();
      generationRef.current += 1;
      const generation = generationRef.current;
      let socket: WebSocket;
      try {
        socket = new WebSocket(toWebSocketUrl(apiBaseRef.current));
      } catch {
        dispatch({ type: 'socket-unavailable' });
        return;
      }
      socketRef.current = socket;
      const current = () => generationRef.current === generation;
      socket.onopen = () => {
        if (!current()) return;
        dispatch({ type: 'opened' });
        try {
          socket.send(authMessage(token));
        } catch {
          // The server answers a missing "auth" itself, as "unauthorized".
        }
      };
      socket.onmessage = (event: MessageEvent) => {
        if (!current()) return;
        const message = readServerMessage(event.data);
        if (!message) return;
        if (message.type === 'error' && readServerError(message.payload).code === 'unauthorized') {
          removeStoredToken();
          dropConnection();
        }
        dispatch({ type: 'message', message });
      };
      socket.onerror = () => {
        if (current()) dispatch({ type: 'socket-error' });
      };
      socket.onclose = () => {
        if (!current()) return;
        socketRef.current = null;
        dispatch({ type: 'closed' });
      };
    },
    [dropConnection],
  );

  useEffect(() => {
    if (start.fromAddress !== '') removeTokenFromLocation();
    if (start.token !== '') {
      connectWith(start.token);
    } else {
      removeStoredToken();
      dispatch({ type: 'no-token' });
    }
    return dropConnection;
  }, [start, connectWith, dropConnection]);

  const setTokenInput = useCallback((text: string) => dispatch({ type: 'token-input', text }), []);
  const connect = useCallback(async () => connectWith(tokenRef.current), [connectWith]);
  const disconnect = useCallback(() => {
    dropConnection();
    dispatch({ type: 'disconnected' });
  }, [dropConnection]);

  const pressGridButton = useCallback((index: number, trigger: GestureTrigger) => {
    const socket = socketRef.current;
    if (!socket || socket.readyState !== SOCKET_OPEN) {
      dispatch({ type: 'send-failed', error: MESSAGES.notConnected });
      return;
    }
    try {
      socket.send(pressMessage(index, trigger));
    } catch {
      dispatch({ type: 'send-failed', error: MESSAGES.couldNotSend });
    }
  }, []);

  const value = useMemo<LanSocketValue>(
    () => ({
      ...state,
      setTokenInput,
      connect,
      disconnect,
      pressGridButton,
      requiresTokenEntry: state.status !== 'connected',
    }),
    [state, setTokenInput, connect, disconnect, pressGridButton],
  );

  return <LanSocketContext.Provider value={value}>{children}</LanSocketContext.Provider>;
}
