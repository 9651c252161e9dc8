// The page "settings": its frame for now; the content is still to be built.
import PageFrame from './PageFrame';

export default function SettingsPage() {
  return <PageFrame id="settings" title="Einstellungen" />;
}
