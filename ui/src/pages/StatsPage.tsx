// The page "stats": its frame for now; the content is still to be built.
import PageFrame from './PageFrame';

export default function StatsPage() {
  return <PageFrame id="stats" title="📊 Statistik" />;
}
