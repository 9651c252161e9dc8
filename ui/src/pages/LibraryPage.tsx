// The page "library": its frame for now; the content is still to be built.
import PageFrame from './PageFrame';
import type { AccountsView } from '../bridge';

export interface LibraryPageProps {
  accounts: AccountsView;
  /** instance to select when the page opens */
  initialInstanceId: string | null;
  onNeedAccount: () => void;
  /** opens the discover page for an instance */
  onOpenDiscover: (targetId: string) => void;
}

export default function LibraryPage(_props: LibraryPageProps) {
  return <PageFrame id="library" title="Modpacks" />;
}
