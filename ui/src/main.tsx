import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import App from './App';
import * as bridge from './bridge';
import { restoreAccent, restoreTheme } from './lib/appearance';
import { installInterfaceSounds } from './lib/sounds';
import './styles/index.css';

// Browser tests load the page with ?e2e to reach the bridge; the launcher never adds it.
if (new URLSearchParams(window.location.search).has('e2e')) {
  (window as unknown as { __morva: typeof bridge }).__morva = bridge;
}

installInterfaceSounds();
restoreTheme();
restoreAccent();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
