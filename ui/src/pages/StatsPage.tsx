// Counts about the user's instances and the play statistics kept in local storage.
import { useEffect, useState } from 'react';
import { launcherApi } from '../bridge';
import { loaderLabel } from '../lib/loaders';
import { allPlayStats, formatPlayTime } from '../lib/playstats';
import { barPercent, mostPlayed, placeMark, sortDesc, statsSummary, type StatsRow } from '../lib/stats';
import { byLastPlayed, relativeTime } from '../lib/timeText';

/** An emoji in a heading whose text is filled by a gradient: drawn in its own colours. */
function Emoji({ children }: { children: string }) {
  return <span style={{ WebkitTextFillColor: '#fff' }}>{children}</span>;
}

export default function StatsPage() {
  const [rows, setRows] = useState<StatsRow[] | null>(null);

  useEffect(() => {
    let alive = true;
    launcherApi.listInstances().then(
      async (list) => {
        if (!Array.isArray(list)) return;
        const counted = await Promise.all(
          list.map((instance) =>
            launcherApi.listInstanceMods(instance.id).then(
              (mods) => ({ instance, modCount: Array.isArray(mods) ? mods.length : 0 }),
              () => ({ instance, modCount: 0 }),
            ),
          ),
        );
        if (alive) setRows(counted);
      },
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, []);

  if (rows === null) {
    return (
      <div className="page stats-page" data-page="stats">
        <div className="page-header">
          <h1>
            <Emoji>📊</Emoji> Statistik
          </h1>
        </div>
        <div className="hint">Lade...</div>
      </div>
    );
  }

  const plays = allPlayStats();
  const sum = statsSummary(rows, plays);
  const instances = rows.map((r) => r.instance);
  const top = mostPlayed(instances, plays);
  const byMods = sortDesc(rows, (r) => r.modCount);
  const largest = Math.max(1, ...rows.map((r) => r.modCount));
  const loaders = sortDesc(sum.loaders, ([, n]) => n);
  const played = byLastPlayed(instances);
  const now = Date.now();

  const tiles: [string, string, string][] = [
    ['📦', String(instances.length), 'Modpacks'],
    ['🧩', String(sum.totalMods), 'Mods installiert'],
    ['🎮', String(sum.playedCount), 'davon schon gespielt'],
    ['🧠', String(Math.round(sum.totalRam / 1024)), 'GB RAM verteilt'],
    ['▶', String(sum.totalLaunches), 'Spiel-Starts'],
    ['⏱️', sum.totalMinutes < 1 ? '0' : formatPlayTime(sum.totalMinutes), 'Spielzeit (seit Update)'],
  ];

  return (
    <div className="page stats-page" data-page="stats">
      <div className="page-header">
        <div>
          <h1>
            <Emoji>📊</Emoji> Statistik
          </h1>
          <div className="hint">Deine Zahlen auf einen Blick</div>
        </div>
      </div>

      <div className="stats-grid">
        {tiles.map(([emoji, num, label]) => (
          <div className="stat-tile" key={label}>
            <div className="stat-emoji">{emoji}</div>
            <div className="stat-num">{num}</div>
            <div className="stat-label">{label}</div>
          </div>
        ))}
      </div>

      {sum.totalLaunches > 0 && (
        <section className="card">
          <h2 className="section-title">🎮 Meist gespielt</h2>
          <div className="rank-list">
            {top.map((r, i) => (
              <div className="rank-row" key={r.instance.id}>
                <span className="rank-medal">{placeMark(i)}</span>
                <span className="rank-name">{r.instance.name}</span>
                <span className="hint small">▶ {r.launches}×</span>
                <span className="rank-date">{formatPlayTime(r.minutes)}</span>
              </div>
            ))}
          </div>
        </section>
      )}

      {rows.length > 0 && (
        <section className="card">
          <h2 className="section-title">🧩 Mods pro Modpack</h2>
          <div className="bar-chart">
            {byMods.map((r) => (
              <div className="bar-row" key={r.instance.id}>
                <span className="bar-name">{r.instance.name}</span>
                <div className="bar-track">
                  <div className="bar-fill" style={{ width: `${barPercent(r.modCount, largest)}%` }} />
                </div>
                <span className="bar-value">{r.modCount}</span>
              </div>
            ))}
          </div>
        </section>
      )}

      {loaders.length > 0 && (
        <section className="card">
          <h2 className="section-title">⚙️ Deine Loader</h2>
          <div className="loader-chips">
            {loaders.map(([loader, n]) => (
              <span className="loader-chip" key={loader}>
                {loaderLabel(loader)} <span className="loader-chip-count">×{n}</span>
              </span>
            ))}
          </div>
        </section>
      )}

      {played.length > 0 && (
        <section className="card">
          <h2 className="section-title">🏆 Zuletzt gespielt</h2>
          <div className="rank-list">
            {played.map((instance, i) => (
              <div className="rank-row" key={instance.id}>
                <span className="rank-medal">{placeMark(i)}</span>
                <span className="rank-name">{instance.name}</span>
                <span className="hint small">
                  {loaderLabel(instance.loader)} · {instance.version_id}
                </span>
                <span className="rank-date">{relativeTime(instance.last_played ?? '', now)}</span>
              </div>
            ))}
          </div>
        </section>
      )}

      {rows.length === 0 && <div className="empty">Noch keine Modpacks — erstell erst eins, dann gibt's hier Zahlen! 📈</div>}
    </div>
  );
}
