// Draws a connect link as a QR code: a PNG data URL 320 px wide with a margin of two modules. The
// generator is loaded on first use, so only the editor's QR dialog ever downloads it.
export const QR_IMAGE_OPTIONS = {
  width: 320,
  margin: 2,
  color: { dark: '#162334', light: '#ffffff' },
} as const;

export async function createQrImageDataUrl(text: string): Promise<string> {
  const generator = await import('qrcode');
  const toDataURL = generator.toDataURL ?? (generator as unknown as { default: typeof generator }).default.toDataURL;
  return toDataURL(text, { ...QR_IMAGE_OPTIONS, color: { ...QR_IMAGE_OPTIONS.color }, type: 'image/png' });
}
