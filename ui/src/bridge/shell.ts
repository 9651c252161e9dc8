// Detects the desktop shell's IPC bridge object, once, when the page's script loads.
import type { BackendEvent } from './types';

/** The object that the desktop shell injects into the main window before the page runs. */
export interface MorvaIpc {
  /** Resolves with the command's JSON result; rejects with the backend's message text. */
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  /** Resolves to a function that ends the subscription. */
  listen(event: string, handler: (event: BackendEvent<unknown>) => void): Promise<() => unknown>;
  openUrl(url: string): Promise<unknown>;
}

declare global {
  interface Window {
    morvaIpc?: MorvaIpc;
  }
}

const ipc: MorvaIpc | undefined =
  typeof window !== 'undefined' && window.morvaIpc != null ? window.morvaIpc : undefined;

/** True when the page runs inside the launcher's window. */
export const hasShell: boolean = ipc !== undefined;

/** True in a plain browser: commands go to the demo backend and no events arrive. */
export const isDemoMode: boolean = typeof window !== 'undefined' && !hasShell;

export function shellIpc(): MorvaIpc | undefined {
  return ipc;
}
