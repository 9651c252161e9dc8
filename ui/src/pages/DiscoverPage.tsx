// The page "discover": its frame for now; the content is still to be built.
import PageFrame from './PageFrame';

export interface DiscoverPageProps {
  /** instance to install into when the page opens */
  targetId: string | null;
}

export default function DiscoverPage(_props: DiscoverPageProps) {
  return <PageFrame id="discover" title="Entdecken" />;
}
