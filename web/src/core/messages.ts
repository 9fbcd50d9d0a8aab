// The LAN panel's WebSocket messages. The page sends only "auth" and "grid/press"; every message
// the server sends is {"payload": ..., "type": ...}.
import type { GridTriggerKind } from './types';
import { isRecord } from './values';

// The parsed JSON of a frame, or null when it is not JSON text.
export function parseJsonMessage(text: unknown): unknown {
  if (typeof text !== 'string') return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

export function authMessage(token: string): string {
  return JSON.stringify({ type: 'auth', token });
}

export function pressMessage(index: number, trigger: GridTriggerKind): string {
  return JSON.stringify({ type: 'grid/press', payload: { index, trigger } });
}

export interface ServerMessage {
  type: string;
  payload: unknown;
}

// The envelope of a server message, or null for anything else. The payload is for the receiver to
// normalise.
export function readServerMessage(text: unknown): ServerMessage | null {
  const value = parseJsonMessage(text);
  if (!isRecord(value) || typeof value.type !== 'string') return null;
  return { type: value.type, payload: value.payload ?? null };
}
