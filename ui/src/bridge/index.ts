// The page's only way to the backend.
export { launcherApi } from './api';
export type { LauncherApi } from './api';
export { errorText, invokeCommand, listenEvent, openInBrowser } from './bridge';
export type { CommandArgs, EventSubscription, Unsubscribe } from './bridge';
export { DemoBackend, DEMO_DELAY_MS } from './demo';
export { hasShell, isDemoMode } from './shell';
export type { MorvaIpc } from './shell';
export type * from './types';
