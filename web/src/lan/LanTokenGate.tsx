// The token screen: shown until the connection is in use, with the server it talks to, the token
// field, "Connect", the status and the last error. Only the button connects: the field has no
// submit action of its own.
import { TOKEN_LENGTH } from '../core/constants';
import { useLanSocket } from './LanSocketProvider';
import './LanTokenGate.css';

export interface LanTokenGateProps {
  networkShareUrl: string;
}

export function LanTokenGate({ networkShareUrl }: LanTokenGateProps) {
  const { tokenInput, setTokenInput, connect, status, statusMessage, lastError } = useLanSocket();
  const busy = status === 'connecting' || status === 'authenticating';
  return (
    <section className="token-gate" aria-labelledby="gate-heading">
      <div className="token-gate__card">
        <h1 id="gate-heading" className="token-gate__heading">
          Connect To Tolvex
        </h1>
        <p className="token-gate__lead">Enter your 6-character connection token to continue.</p>
        <p className="token-gate__server">
          Server URL: <strong>{networkShareUrl}</strong>
        </p>
        <label className="token-gate__label" htmlFor="gate-token">
          Connection token
        </label>
        <div className="token-gate__row">
          <input
            id="gate-token"
            className="token-gate__input"
            type="text"
            value={tokenInput}
            maxLength={TOKEN_LENGTH}
            placeholder="ABC123"
            autoComplete="off"
            autoCapitalize="characters"
            autoCorrect="off"
            spellCheck={false}
            onChange={(event) => setTokenInput(event.target.value)}
          />
          <button type="button" className="token-gate__connect" disabled={busy} onClick={() => void connect()}>
            {busy ? 'Connecting...' : 'Connect'}
          </button>
        </div>
        <p className="token-gate__hint">
          <small>Allowed format: exactly 6 characters, A-Z and 0-9.</small>
        </p>
        <p className="token-gate__status" role="status">
          Status: {statusMessage}
        </p>
        {lastError !== '' ? (
          <p className="token-gate__error" role="alert">
            <strong>{lastError}</strong>
          </p>
        ) : null}
      </div>
    </section>
  );
}
