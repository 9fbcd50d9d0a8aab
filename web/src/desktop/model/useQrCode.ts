// The QR dialog: the connect link of a URL with the LAN token, drawn as an image. The dialog opens
// at once; the image follows when it is drawn. Only the latest opening's image is ever shown.
import { useCallback, useRef, useState } from 'react';
import { failureText } from '../../core/commands';
import { isValidToken } from '../../core/input';
import { withTokenQuery } from '../../core/location';
import { createQrImageDataUrl } from './qrImage';

export const QR_FAILED = 'Could not generate QR code.';

export interface QrTarget {
  label: string;
  // The connect URL: the shown URL with the "token" query parameter.
  url: string;
}

export function useQrCode(qrToken: string) {
  const [target, setTarget] = useState<QrTarget | null>(null);
  const [isCreatingQr, setIsCreatingQr] = useState(false);
  const [qrImageDataUrl, setQrImageDataUrl] = useState('');
  const [qrError, setQrError] = useState('');
  const opening = useRef(0);

  const openQr = async (label: string, url: string) => {
    if (!isValidToken(qrToken)) return;
    opening.current += 1;
    const thisOpening = opening.current;
    setIsCreatingQr(true);
    setQrError('');
    setQrImageDataUrl('');
    try {
      const connectUrl = withTokenQuery(url, qrToken);
      setTarget({ label, url: connectUrl });
      const image = await createQrImageDataUrl(connectUrl);
      if (opening.current === thisOpening) setQrImageDataUrl(image);
    } catch (error) {
      if (opening.current === thisOpening) setQrError(failureText(error, QR_FAILED));
    } finally {
      if (opening.current === thisOpening) setIsCreatingQr(false);
    }
  };

  const closeQr = useCallback(() => {
    opening.current += 1;
    setTarget(null);
    setQrImageDataUrl('');
    setQrError('');
    setIsCreatingQr(false);
  }, []);

  return { openQr, qrModalProps: { target, isCreatingQr, qrImageDataUrl, qrError, closeQr } };
}
