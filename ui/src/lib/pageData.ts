// The first data of a page is asked for when the page is chosen, not once it is drawn: the backend answers while
// the page's code loads and renders. Every choice asks afresh; the page takes that answer once.
import { launcherApi } from '../bridge';
import type { Instance } from '../bridge';
import type { PageId } from './pages';

let instanceList: Promise<Instance[]> | null = null;

/** Called on every page switch, before the page is drawn. */
export function pageChosen(page: PageId): void {
  instanceList = null;
  if (page === 'library') {
    const asked = launcherApi.listInstances();
    // a choice left before the page took it must not end as an unhandled rejection
    asked.catch(() => undefined);
    instanceList = asked;
  }
}

/** The instance list asked for when the library was chosen, once; afterwards (or without a choice) a fresh call. */
export function takeInstanceList(): Promise<Instance[]> {
  const asked = instanceList;
  instanceList = null;
  return asked ?? launcherApi.listInstances();
}
