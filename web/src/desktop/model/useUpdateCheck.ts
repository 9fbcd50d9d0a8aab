// "Check for Updates": looked for only when the user asks. A release that is found is downloaded
// and installed at once; the page never restarts the application.
import { useCallback, useState } from 'react';
import { failureText } from '../../core/commands';
import { checkForUpdate } from '../../platform/updater';

export const CHECKING_FOR_UPDATES = 'Checking for updates...';
export const ALREADY_LATEST = 'You are already on the latest version.';
export const UPDATE_CHECK_FAILED = 'Could not complete update check.';

export const updateFoundNotice = (version: string) => `Update ${version} found. Downloading and installing...`;
export const updateInstalledNotice = (version: string) =>
  `Update ${version} installed. Restart Tolvex to finish applying it.`;

export function useUpdateCheck() {
  const [isCheckingForUpdate, setIsCheckingForUpdate] = useState(false);
  const [updateNotice, setUpdateNotice] = useState('');
  const [updateError, setUpdateError] = useState('');

  const checkForUpdatesManually = useCallback(async () => {
    setIsCheckingForUpdate(true);
    setUpdateError('');
    setUpdateNotice(CHECKING_FOR_UPDATES);
    try {
      const update = await checkForUpdate();
      if (!update) {
        setUpdateNotice(ALREADY_LATEST);
      } else {
        setUpdateNotice(updateFoundNotice(update.version));
        await update.downloadAndInstall();
        setUpdateNotice(updateInstalledNotice(update.version));
      }
    } catch (error) {
      setUpdateError(failureText(error, UPDATE_CHECK_FAILED));
      setUpdateNotice('');
    } finally {
      setIsCheckingForUpdate(false);
    }
  }, []);

  return { isCheckingForUpdate, updateNotice, updateError, checkForUpdatesManually };
}
