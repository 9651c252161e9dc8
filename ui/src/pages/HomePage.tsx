// The page "home": its frame for now; the content is still to be built.
import PageFrame from './PageFrame';
import type { AccountsView } from '../bridge';

export interface HomePageProps {
  accounts: AccountsView;
  /** opens the library, optionally with an instance selected */
  onOpenLibrary: (instanceId?: string) => void;
  onOpenDiscover: () => void;
  onOpenServer: () => void;
}

export default function HomePage(_props: HomePageProps) {
  return <PageFrame id="home" title="Home" />;
}
