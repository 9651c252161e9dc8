// Chart of the online-player count over the recorded samples.
import type { PlayerSample } from '../../lib/playerHistory';
import { sparklinePaths } from '../../lib/serverStatus';

export default function PlayerSparkline({ samples }: { samples: readonly PlayerSample[] }) {
  const { line, area, max } = sparklinePaths(samples);
  const last = samples[samples.length - 1];
  return (
    <div className="sparkline-wrap">
      <svg className="sparkline" viewBox="0 0 600 80" preserveAspectRatio="none">
        <path className="sparkline-area" d={area} />
        <path className="sparkline-line" d={line} fill="none" />
      </svg>
      <div className="sparkline-legend">
        <span>Max: {max}</span>
        <span>Jetzt: {last?.n ?? 0}</span>
      </div>
    </div>
  );
}
