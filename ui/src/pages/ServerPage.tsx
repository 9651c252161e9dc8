// The page "server": its frame for now; the content is still to be built.
import PageFrame from './PageFrame';

export default function ServerPage() {
  return <PageFrame id="server" title="Morva Server" />;
}
