// The desktop editor's root, loaded only in the desktop window. Stands in until the editor shell
// arrives; it shows the application's version.
import { useEffect, useState } from 'react';
import { getAppVersion } from '../platform/version';
import './DesktopShell.css';

export default function DesktopShell() {
  const [appVersion, setAppVersion] = useState('Unknown');

  useEffect(() => {
    let mounted = true;
    getAppVersion().then(
      (version) => mounted && setAppVersion(version),
      () => mounted && setAppVersion('Unknown'),
    );
    return () => {
      mounted = false;
    };
  }, []);

  return (
    <main className="desktop-shell" aria-label="Tolvex Desktop">
      <h1>Tolvex Desktop</h1>
      <p>Version {appVersion}</p>
    </main>
  );
}
