import { isDemoMode } from './bridge';

export default function App() {
  return (
    <div className="app">
      <header className="brand">
        <img className="brand-logo" src="/logo.svg" alt="" width={40} height={40} />
        <span className="brand-name">Morva Launcher</span>
      </header>
      {isDemoMode && <div className="demo-badge">🧪 Demo-Modus (Browser)</div>}
    </div>
  );
}
