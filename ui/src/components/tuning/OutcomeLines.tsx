// The notice lines an action leaves behind.
import type { OutcomeLine } from '../../lib/tuning';

export default function OutcomeLines({ lines }: { lines: readonly OutcomeLine[] }) {
  return (
    <>
      {lines.map((l, i) => (
        <div key={i} className={l.kind ? `alert ${l.kind}` : 'alert'}>
          {l.text}
        </div>
      ))}
    </>
  );
}
