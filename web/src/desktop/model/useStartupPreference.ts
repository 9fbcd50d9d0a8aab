// Launch at login through the framework's autostart entry. A failed change keeps the old state, so
// the checkbox goes back to what it showed before the click; both failures show in the alert
// section.
import { useCallback, useState } from 'react';
import { failureText } from '../../core/commands';
import { disableAutostart, enableAutostart, isAutostartEnabled } from '../../platform/autostart';

export const STARTUP_LOAD_FAILED = 'Could not load startup preference.';
export const STARTUP_UPDATE_FAILED = 'Could not update startup preference.';

export function useStartupPreference() {
  const [autostartEnabled, setAutostartEnabled] = useState(false);
  const [isUpdatingStartup, setIsUpdatingStartup] = useState(false);
  const [startupError, setStartupError] = useState('');

  const loadStartupPreference = useCallback(async () => {
    try {
      setAutostartEnabled(await isAutostartEnabled());
      setStartupError('');
    } catch (error) {
      setStartupError(failureText(error, STARTUP_LOAD_FAILED));
    }
  }, []);

  const toggleAutostart = useCallback(async (wanted: boolean) => {
    setIsUpdatingStartup(true);
    setStartupError('');
    try {
      if (wanted) await enableAutostart();
      else await disableAutostart();
      setAutostartEnabled(await isAutostartEnabled());
    } catch (error) {
      setStartupError(failureText(error, STARTUP_UPDATE_FAILED));
    } finally {
      setIsUpdatingStartup(false);
    }
  }, []);

  return { autostartEnabled, isUpdatingStartup, startupError, loadStartupPreference, toggleAutostart };
}
