// The page's entry: the service-worker role, then the application root.
// The page-wide styles come first so that every component's own sheet follows them.
import './styles/tokens.css';
import './styles/base.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from './AppRoot';
import { setupServiceWorker } from './platform/serviceWorker';

setupServiceWorker();

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
}
