// The page's entry: the service-worker role, then the application root.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from './AppRoot';
import { setupServiceWorker } from './platform/serviceWorker';
import './styles/tokens.css';
import './styles/base.css';

setupServiceWorker();

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
}
