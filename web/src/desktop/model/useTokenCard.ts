// The token card on Home: the token field, and saving or generating the LAN token. Both replies
// carry the whole server info, which replaces the refreshed one.
import { useCallback, useRef, useState } from 'react';
import { failureText, invokeCommand } from '../../core/commands';
import { normalizeTokenInput } from '../../core/input';
import type { ServerInfo } from '../../core/types';
import { deriveTokenCard } from './tokenCard';

export const TOKEN_UPDATED = 'Token updated.';
export const TOKEN_GENERATED = 'New token generated.';
export const TOKEN_UPDATE_FAILED = 'Could not update token.';
export const TOKEN_GENERATION_FAILED = 'Could not generate token.';

export interface TokenCardOptions {
  serverInfo: ServerInfo | null;
  setServerInfo(info: ServerInfo): void;
  markSynced(): void;
}

export function useTokenCard({ serverInfo, setServerInfo, markSynced }: TokenCardOptions) {
  const [customToken, setCustomTokenText] = useState('');
  const typed = useRef(customToken);
  typed.current = customToken;
  const [busy, setBusy] = useState(false);
  const [tokenNotice, setTokenNotice] = useState('');
  const [tokenError, setTokenError] = useState('');

  const derived = deriveTokenCard({ serverInfo, customToken, busy });

  const setCustomToken = useCallback((text: string) => setCustomTokenText(normalizeTokenInput(text)), []);

  // A refreshed server info fills the field again once the user has emptied it.
  const adoptServerToken = useCallback((info: ServerInfo) => {
    // Read, not set through an updater: a refresh that leaves the field as it is renders nothing.
    if (typed.current === '') setCustomTokenText(normalizeTokenInput(info.token));
  }, []);

  const runTokenCommand = async (call: () => Promise<ServerInfo>, notice: string, fixedFailure: string) => {
    setBusy(true);
    setTokenNotice('');
    setTokenError('');
    try {
      const info = await call();
      setServerInfo(info);
      setCustomTokenText(normalizeTokenInput(info.token));
      setTokenNotice(notice);
      markSynced();
    } catch (error) {
      setTokenError(failureText(error, fixedFailure));
      setTokenNotice('');
    } finally {
      setBusy(false);
    }
  };

  // Saves when the edited token differs from the active one, generates a new one otherwise.
  const handleTokenAction = async () => {
    if (derived.tokenActionDisabled) return;
    if (derived.differs) {
      const token = derived.editedToken;
      await runTokenCommand(() => invokeCommand('set_server_token', { token }), TOKEN_UPDATED, TOKEN_UPDATE_FAILED);
    } else {
      await runTokenCommand(() => invokeCommand('generate_server_token'), TOKEN_GENERATED, TOKEN_GENERATION_FAILED);
    }
  };

  // Enter in the field saves a typed token, as "Save Token" does; it never generates one.
  const submitCustomToken = async () => {
    if (derived.differs) await handleTokenAction();
  };

  return {
    ...derived,
    customToken,
    setCustomToken,
    adoptServerToken,
    handleTokenAction,
    submitCustomToken,
    tokenNotice,
    tokenError,
  };
}
