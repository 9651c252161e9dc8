// The page "tuning": its frame for now; the content is still to be built.
import PageFrame from './PageFrame';

export default function TuningPage() {
  return <PageFrame id="tuning" title="Tuning" />;
}
