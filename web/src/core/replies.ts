// Command replies the editor takes over with only their lists and counts made safe.
import type { ActionLogEntry, UserScript, UserScriptsStore, VariablesSnapshot, VariableEntry } from './types';
import { isRecord, listOr, numberOr } from './values';

export function normalizeUserScriptsStore(raw: unknown): UserScriptsStore {
  const store = isRecord(raw) ? raw : {};
  return { ...store, version: numberOr(store.version, 1), scripts: listOr(store.scripts) as UserScript[] };
}

export interface ActionLogPageView {
  items: ActionLogEntry[];
  page: number;
  totalPages: number;
  totalCount: number;
}

// The reply to a request for page `requestedPage`.
export function normalizeActionLogPage(raw: unknown, requestedPage: number): ActionLogPageView {
  const reply = isRecord(raw) ? raw : {};
  const items = listOr(reply.items) as ActionLogEntry[];
  return {
    items,
    page: Math.max(1, numberOr(reply.page, requestedPage)),
    totalPages: Math.max(1, numberOr(reply.totalPages, 1)),
    totalCount: Math.max(0, numberOr(reply.totalCount, items.length)),
  };
}

export function normalizeVariablesSnapshot(raw: unknown): VariablesSnapshot {
  const snapshot = isRecord(raw) ? raw : {};
  return {
    ...snapshot,
    systemVariables: listOr(snapshot.systemVariables) as VariableEntry[],
    userVariables: listOr(snapshot.userVariables) as VariableEntry[],
  };
}
