// Home: the URLs through which phones reach the program (with their QR codes) and the LAN token.
import { TOKEN_LENGTH } from '../../core/constants';
import { normalizeTokenInput } from '../../core/input';
import { Button } from '../../ui/Button';
import { Card } from '../../ui/Card';
import { ErrorLine, NoticeLine, StatusLines } from '../../ui/StatusLine';
import { TextField } from '../../ui/TextField';
import type { HomeViewProps } from '../model/useDesktopModel';
import type { CopyLabel } from '../model/useCopyToClipboard';
import { deriveTokenCard } from '../model/tokenCard';
import { LastSyncedText } from '../LastSyncedText';
import { ViewHeader } from '../ViewHeader';
import './HomeView.css';

interface UrlRowProps {
  name: string;
  url: string;
  copyLabel: CopyLabel;
  openQr: HomeViewProps['openQr'];
  copyToClipboard: HomeViewProps['copyToClipboard'];
}

function UrlRow({ name, url, copyLabel, openQr, copyToClipboard }: UrlRowProps) {
  return (
    <li className="url-row">
      <span className="url-row__name">{name}</span>
      <code className="url-row__url">{url}</code>
      <span className="url-row__actions">
        <Button size="small" aria-label={`Show QR: ${name}`} onClick={() => void openQr(name, url)}>
          Show QR
        </Button>
        <Button size="small" aria-label={`Copy ${copyLabel}`} onClick={() => void copyToClipboard(copyLabel, url)}>
          Copy
        </Button>
      </span>
    </li>
  );
}

export function HomeView(props: HomeViewProps) {
  const { apiBase, serverInfo, openQr, copyToClipboard } = props;
  const networkUrl = typeof serverInfo?.networkUrl === 'string' ? serverInfo.networkUrl : '';
  const { tokenToCopy } = deriveTokenCard({ serverInfo, customToken: props.customToken, busy: false });

  return (
    <div className="view-body home-view">
      <ViewHeader title="Home" lead="Connection URLs, QR sharing, and authentication token controls.">
        {apiBase !== '' || networkUrl !== '' ? (
          <ul className="url-rows" aria-label="Connection URLs">
            {apiBase !== '' ? (
              <UrlRow name="Local" url={apiBase} copyLabel="Local URL" openQr={openQr} copyToClipboard={copyToClipboard} />
            ) : null}
            {networkUrl !== '' ? (
              <UrlRow name="LAN" url={networkUrl} copyLabel="LAN URL" openQr={openQr} copyToClipboard={copyToClipboard} />
            ) : null}
          </ul>
        ) : null}
        <p className="home-view__synced">
          Last synced: <LastSyncedText clock={props.lastSynced} />
        </p>
        <StatusLines>
          <NoticeLine text={props.homeNotice} />
          <ErrorLine text={props.homeError} />
        </StatusLines>
      </ViewHeader>

      <Card title="Authentication Token" className="token-card">
        <p className="card__lead">Token format is fixed to 6 characters, uppercase A-Z and digits 0-9.</p>
        {/* Enter in the field saves the typed token, as "Save Token" does. The buttons are not
            submit buttons: Enter would press "Generate Token" when nothing new was typed. */}
        <form
          className="token-card__row"
          noValidate
          onSubmit={(event) => {
            event.preventDefault();
            void props.submitCustomToken();
          }}
        >
          <TextField
            className="token-card__field"
            label="Custom token"
            value={props.customToken}
            onChange={props.setCustomToken}
            placeholder="Enter 6-char token"
            maxLength={TOKEN_LENGTH}
            autoCapitalize="characters"
            monospace
          />
          <Button
            variant="primary"
            disabled={props.tokenActionDisabled}
            onClick={() => void props.handleTokenAction()}
          >
            {props.tokenActionLabel}
          </Button>
          <Button
            disabled={normalizeTokenInput(tokenToCopy) === ''}
            onClick={() => void copyToClipboard('Token', tokenToCopy)}
          >
            Copy Token
          </Button>
        </form>
        {serverInfo ? (
          <p className="token-card__active">
            Active token: <strong>{serverInfo.token}</strong>
          </p>
        ) : null}
        <StatusLines>
          <NoticeLine text={props.tokenNotice} />
          <ErrorLine text={props.tokenError} />
        </StatusLines>
      </Card>
    </div>
  );
}
