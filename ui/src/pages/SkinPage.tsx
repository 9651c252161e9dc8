// The page "skin": its frame for now; the content is still to be built.
import PageFrame from './PageFrame';
import type { AccountsView } from '../bridge';

export interface SkinPageProps {
  accounts: AccountsView;
}

export default function SkinPage(_props: SkinPageProps) {
  return <PageFrame id="skin" title="Skin" />;
}
