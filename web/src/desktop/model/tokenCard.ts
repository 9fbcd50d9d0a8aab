// What the token card derives from the server's token, the edited token and the busy flag.
import { isValidToken, normalizeTokenInput } from '../../core/input';
import type { ServerInfo } from '../../core/types';

export const SAVE_TOKEN_LABEL = 'Save Token';
export const GENERATE_TOKEN_LABEL = 'Generate Token';

export interface TokenCardInput {
  serverInfo: ServerInfo | null;
  customToken: string;
  busy: boolean;
}

export interface TokenCardValues {
  activeToken: string;
  editedToken: string;
  // The edited token is set and is not the active one: the action saves it.
  differs: boolean;
  tokenActionLabel: string;
  tokenActionDisabled: boolean;
  // The token a connect link carries.
  qrToken: string;
  // What "Copy Token" copies: the server's token, else the field's text.
  tokenToCopy: string;
}

export function deriveTokenCard({ serverInfo, customToken, busy }: TokenCardInput): TokenCardValues {
  const serverToken = typeof serverInfo?.token === 'string' ? serverInfo.token : '';
  const activeToken = normalizeTokenInput(serverToken);
  const editedToken = normalizeTokenInput(customToken);
  const differs = editedToken !== '' && editedToken !== activeToken;
  return {
    activeToken,
    editedToken,
    differs,
    tokenActionLabel: differs ? SAVE_TOKEN_LABEL : GENERATE_TOKEN_LABEL,
    tokenActionDisabled: busy || (differs && !isValidToken(editedToken)),
    qrToken: serverToken !== '' ? activeToken : editedToken,
    tokenToCopy: serverInfo ? serverToken : customToken,
  };
}
