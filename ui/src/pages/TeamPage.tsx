// The page "team": its frame for now; the content is still to be built.
import PageFrame from './PageFrame';

export default function TeamPage() {
  return <PageFrame id="team" title="Team" />;
}
