// An instance's icon: its emoji, else the first letter of its name, on the gradient of its id.
import type { Instance } from '../../bridge';
import { instanceGradient } from '../../lib/instanceGradient';
import { instanceEmoji } from '../../lib/instancePrefs';

export default function InstanceIcon({ instance, big = false }: { instance: Instance; big?: boolean }) {
  const emoji = instanceEmoji(instance.id);
  const letter = (Array.from(instance.name)[0] ?? '').toUpperCase();
  return (
    <div className={big ? 'instance-icon big' : 'instance-icon'} style={{ background: instanceGradient(instance.id) }}>
      {emoji ?? letter}
    </div>
  );
}
