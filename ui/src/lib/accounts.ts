// The accounts view held by the page shell.
import type { AccountSummary, AccountsView } from '../bridge';

export const NO_ACCOUNTS: AccountsView = { accounts: [], active_uuid: null };

/** The entry whose uuid is the active one, if any. */
export function activeAccount(view: AccountsView): AccountSummary | undefined {
  if (view.active_uuid === null) return undefined;
  return view.accounts.find((a) => a.uuid === view.active_uuid);
}
