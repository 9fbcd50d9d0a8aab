// The copy buttons of Home and their result lines. Copying always shows its own texts, never the
// browser's message.
import { useCallback, useState } from 'react';

export type CopyLabel = 'Local URL' | 'LAN URL' | 'Token';

async function writeClipboardText(text: string): Promise<void> {
  if (typeof navigator === 'undefined' || !navigator.clipboard) throw new Error('no clipboard');
  await navigator.clipboard.writeText(text);
}

export function useCopyToClipboard() {
  const [homeNotice, setHomeNotice] = useState('');
  const [homeError, setHomeError] = useState('');

  const copyToClipboard = useCallback(async (label: CopyLabel, value: string) => {
    const text = value.trim();
    if (text === '') {
      setHomeNotice('');
      setHomeError(`${label} is not available yet.`);
      return;
    }
    try {
      await writeClipboardText(text);
      setHomeError('');
      setHomeNotice(`${label} copied.`);
    } catch {
      setHomeNotice('');
      setHomeError(`Could not copy ${label.toLowerCase()}.`);
    }
  }, []);

  return { homeNotice, homeError, copyToClipboard };
}
