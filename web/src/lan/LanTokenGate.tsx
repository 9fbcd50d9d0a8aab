// The token screen: shown until the connection is in use, with the server it talks to, the token
// field, "Connect", the status and the last error. Enter in the field (a phone keyboard's "Go")
// connects as the button does, and as the button does nothing while an attempt is under way. The
// status and the error share room kept for two lines each, so the card, centred on the screen,
// keeps its height and "Connect" its place when they change; a longer error (an action's failure,
// in the program's words) is cut there, whole in its tooltip and for assistive technology.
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
        <form
          className="token-gate__row"
          onSubmit={(event) => {
            event.preventDefault();
            if (!busy) void connect();
          }}
        >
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
            enterKeyHint="go"
            onChange={(event) => setTokenInput(event.target.value)}
          />
          <button type="submit" className="token-gate__connect" disabled={busy}>
            {/* Both labels take their room, so the button keeps one width while it connects. */}
            <span className="token-gate__connect-label" aria-hidden={busy}>
              Connect
            </span>
            <span className="token-gate__connect-label" aria-hidden={!busy}>
              Connecting...
            </span>
          </button>
        </form>
        <p className="token-gate__hint">
          <small>Allowed format: exactly 6 characters, A-Z and 0-9.</small>
        </p>
        <div className="token-gate__lines">
          <p className="token-gate__status" role="status">
            Status: {statusMessage}
          </p>
          {lastError !== '' ? (
            <p className="token-gate__error" role="alert" title={lastError}>
              <strong>{lastError}</strong>
            </p>
          ) : null}
        </div>
      </div>
    </section>
  );
}
