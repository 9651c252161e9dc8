// Calls into the backend: commands, events and opening URLs, routed to the shell or the demo.
import { demoBackend } from './demo';
import { isDemoMode, shellIpc } from './shell';
import type { BackendEvent, BackendEventName, BackendEventPayloads } from './types';

export type CommandArgs = Record<string, unknown>;

/** The text of a failure, as the page shows it: a plain string passes unchanged. */
export function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  if (typeof reason === 'object' && reason !== null) {
    const message = (reason as { message?: unknown }).message;
    if (typeof message === 'string') return message;
  }
  try {
    return JSON.stringify(reason) ?? String(reason);
  } catch {
    return String(reason);
  }
}

const NO_SHELL = 'Kein Launcher-Fenster';
const NO_SHELL_EVENTS = 'Kein Launcher-Fenster: Ereignisse gibt es nur im Launcher';
const NO_SHELL_OPEN = 'Kein Launcher-Fenster: Links öffnet nur der Launcher';

/**
 * Runs a backend command. Resolves with its JSON result; rejects with the backend's
 * message text as a plain string.
 */
export function invokeCommand<T = void>(command: string, args?: CommandArgs): Promise<T> {
  if (isDemoMode) return demoBackend.invoke(command, args ?? {}) as Promise<T>;
  const ipc = shellIpc();
  if (!ipc) return Promise.reject(NO_SHELL);
  try {
    return Promise.resolve(ipc.invoke(command, args ?? {})).then(
      (result) => result as T,
      (reason: unknown) => Promise.reject(errorText(reason)),
    );
  } catch (reason) {
    return Promise.reject(errorText(reason));
  }
}

export type Unsubscribe = () => void;

/**
 * A pending subscription: await it for the unsubscribe function, or call `unsubscribe()`
 * at any time, also before the subscription is made.
 */
export type EventSubscription = Promise<Unsubscribe> & { unsubscribe: Unsubscribe };

export function listenEvent<K extends BackendEventName>(
  event: K,
  handler: (event: BackendEvent<BackendEventPayloads[K]>) => void,
): EventSubscription;
export function listenEvent<T = unknown>(
  event: string,
  handler: (event: BackendEvent<T>) => void,
): EventSubscription;
export function listenEvent(
  event: string,
  handler: (event: BackendEvent<unknown>) => void,
): EventSubscription {
  let active = true;
  let release: (() => unknown) | undefined;

  const endNative = (unlisten: () => unknown) => {
    try {
      Promise.resolve(unlisten()).catch(() => undefined);
    } catch {
      // the shell already dropped it
    }
  };
  const unsubscribe: Unsubscribe = () => {
    if (!active) return;
    active = false;
    if (release) {
      const unlisten = release;
      release = undefined;
      endNative(unlisten);
    }
  };

  const ipc = shellIpc();
  let made: Promise<() => unknown>;
  if (!ipc) {
    made = Promise.reject(new Error(NO_SHELL_EVENTS));
  } else {
    try {
      made = Promise.resolve(
        ipc.listen(event, (e) => {
          if (active) handler(e);
        }),
      );
    } catch (reason) {
      made = Promise.reject(reason);
    }
  }

  const subscription = made.then((unlisten) => {
    if (active) release = unlisten;
    else endNative(unlisten); // unsubscribed while the subscription was being made
    return unsubscribe;
  });
  // callers that only use unsubscribe() must not leave an unhandled rejection behind
  subscription.catch(() => undefined);
  return Object.assign(subscription, { unsubscribe });
}

/** Opens a URL in the user's browser; callers ignore a failure. */
export function openInBrowser(url: string): Promise<void> {
  const ipc = shellIpc();
  if (!ipc) return Promise.reject(new Error(NO_SHELL_OPEN));
  try {
    return Promise.resolve(ipc.openUrl(url)).then(() => undefined);
  } catch (reason) {
    return Promise.reject(reason);
  }
}
