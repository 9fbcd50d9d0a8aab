// The panel's token in local storage. A browser that refuses storage (a private window, a policy)
// simply keeps no token between visits.
import { LAN_TOKEN_STORAGE_KEY } from '../core/constants';

function storage(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}

export function readStoredToken(): string {
  try {
    return storage()?.getItem(LAN_TOKEN_STORAGE_KEY) ?? '';
  } catch {
    return '';
  }
}

export function writeStoredToken(token: string): void {
  try {
    storage()?.setItem(LAN_TOKEN_STORAGE_KEY, token);
  } catch {
    // Full or refused: the token still works for this visit.
  }
}

export function removeStoredToken(): void {
  try {
    storage()?.removeItem(LAN_TOKEN_STORAGE_KEY);
  } catch {
    // Nothing stored that could be removed.
  }
}
