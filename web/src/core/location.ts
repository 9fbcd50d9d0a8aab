// The page address: the LAN server's base URL, the WebSocket URL and the connect link's token.
import { FALLBACK_API_BASE } from './constants';
import { normalizeTokenInput } from './input';

const TOKEN_PARAM = 'token';

function globalLocation(): Location | undefined {
  return typeof window === 'undefined' ? undefined : window.location;
}

export function trimTrailingSlash(text: string): string {
  return text.endsWith('/') ? text.slice(0, -1) : text;
}

// The page's origin when it came over HTTP(S); otherwise (a file, the desktop window's own scheme)
// the loopback server on its default port.
export function resolveApiBase(
  location: Pick<Location, 'protocol' | 'origin'> | undefined = globalLocation(),
): string {
  if (!location) return FALLBACK_API_BASE;
  return location.protocol.startsWith('http') ? trimTrailingSlash(location.origin) : FALLBACK_API_BASE;
}

export function toWebSocketUrl(base: string): string {
  return `${base.replace(/^http/i, 'ws')}/ws`;
}

export function tokenFromLocation(): string {
  if (typeof window === 'undefined') return '';
  return normalizeTokenInput(new URLSearchParams(window.location.search).get(TOKEN_PARAM) ?? '');
}

// The connect link: throws the URL parser's error when `url` is not an absolute URL.
export function withTokenQuery(url: string, token: string): string {
  const parsed = new URL(url);
  parsed.searchParams.set(TOKEN_PARAM, token);
  return parsed.toString();
}

// Drops the token from the address bar without a reload or a new history entry.
export function removeTokenFromLocation(): void {
  if (typeof window === 'undefined') return;
  const current = new URL(window.location.href);
  if (!current.searchParams.has(TOKEN_PARAM)) return;
  current.searchParams.delete(TOKEN_PARAM);
  window.history.replaceState(window.history.state, '', `${current.pathname}${current.search}${current.hash}`);
}
