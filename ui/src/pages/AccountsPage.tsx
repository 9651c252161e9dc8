// The page "accounts": its frame for now; the content is still to be built.
import PageFrame from './PageFrame';
import type { AccountsView } from '../bridge';

export interface AccountsPageProps {
  accounts: AccountsView;
  onReload: () => void;
}

export default function AccountsPage(_props: AccountsPageProps) {
  return <PageFrame id="accounts" title="Accounts" />;
}
