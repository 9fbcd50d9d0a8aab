// The application's version for Settings; "Unknown" until the framework tells it, and when it
// cannot. A reply that arrives after the shell is gone is dropped.
import { useCallback, useEffect, useRef, useState } from 'react';
import { getAppVersion } from '../../platform/version';

export const UNKNOWN_VERSION = 'Unknown';

export function useAppVersion() {
  const [appVersion, setAppVersion] = useState(UNKNOWN_VERSION);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const loadAppVersion = useCallback(async () => {
    let version = UNKNOWN_VERSION;
    try {
      version = await getAppVersion();
    } catch {
      // The version reads "Unknown".
    }
    if (mounted.current) setAppVersion(version);
  }, []);

  return { appVersion, loadAppVersion };
}
