// The connect link of a URL as a QR code, with the encoded URL written out below it.
import { Button } from '../../ui/Button';
import { DialogFrame } from '../../ui/DialogFrame';
import { ErrorLine } from '../../ui/StatusLine';
import type { QrModalProps } from '../model/useDesktopModel';
import '../../ui/caption.css';
import './QrDialog.css';

export function QrDialog({ target, isCreatingQr, qrImageDataUrl, qrError, closeQr }: QrModalProps) {
  if (!target) return null;
  return (
    <DialogFrame label={`${target.label} connection QR code`} onClose={closeQr} className="qr-dialog">
      <h2 className="dialog-box__title">{target.label} Connection QR</h2>
      <p className="dialog-box__lead">Scan to open Tolvex and connect with token prefilled.</p>
      <div className="qr-dialog__image" aria-busy={isCreatingQr}>
        {isCreatingQr ? <p className="qr-dialog__pending">Generating QR code...</p> : null}
        {qrImageDataUrl !== '' ? (
          <img src={qrImageDataUrl} alt={`${target.label} tokenized connection QR`} width={320} height={320} />
        ) : null}
      </div>
      <ErrorLine text={qrError} />
      <p className="caption qr-dialog__caption">Encoded URL</p>
      <code className="qr-dialog__url">{target.url}</code>
      <div className="dialog-box__actions">
        <Button onClick={closeQr}>Close</Button>
      </div>
    </DialogFrame>
  );
}
