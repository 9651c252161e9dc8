// The active account's card in the bottom right corner, with its community rank.
import { useEffect, useState, type CSSProperties } from 'react';
import type { AccountsView } from '../bridge';
import { activeAccount } from '../lib/accounts';
import { makerUrl } from '../lib/config';
import { bodyUrl } from '../lib/images';
import {
  FALLBACK_RANK_COLOR,
  FALLBACK_RANK_GLOW,
  rankOf,
  rankStyle,
  readRankMap,
} from '../lib/ranks';

export const RANKS_REFRESH_MS = 300_000;

/** Fetches the rank list; null when the answer is unusable. */
export async function fetchRankMap(signal?: AbortSignal): Promise<Map<string, string> | null> {
  try {
    const res = await fetch(makerUrl('ranks.json'), { signal });
    if (!res.ok) return null;
    return readRankMap(await res.json());
  } catch {
    return null;
  }
}

function SkinRender({ uuid, username }: { uuid: string; username: string }) {
  const [byId, setById] = useState(false);
  return (
    <img
      className="player-skin"
      src={bodyUrl(byId ? uuid : username)}
      alt={username}
      onError={() => setById(true)}
    />
  );
}

export default function PlayerCard({ accounts }: { accounts: AccountsView }) {
  const [ranks, setRanks] = useState<ReadonlyMap<string, string>>(() => new Map());

  useEffect(() => {
    const abort = new AbortController();
    const load = () => {
      void fetchRankMap(abort.signal).then((map) => {
        if (map && !abort.signal.aborted) setRanks(map);
      });
    };
    load();
    const timer = window.setInterval(load, RANKS_REFRESH_MS);
    return () => {
      abort.abort();
      window.clearInterval(timer);
    };
  }, []);

  const account = activeAccount(accounts);
  if (!account) return null;

  const rank = rankOf(ranks, account.uuid);
  const style = rank === null ? null : rankStyle(rank);
  const vars = {
    '--rank-color': style?.color ?? FALLBACK_RANK_COLOR,
    '--rank-glow': style?.textGlow ?? FALLBACK_RANK_GLOW,
  } as CSSProperties;

  return (
    <div className="player-card" style={vars}>
      <div className="player-aura" />
      <div className="player-twinkles">
        <span className="twinkle t1" />
        <span className="twinkle t2" />
        <span className="twinkle t3" />
        <span className="twinkle t4" />
      </div>
      {style && (
        <div className="player-rank" style={{ background: style.gradient }}>
          <span className="rank-shimmer" />
          {style.label}
        </div>
      )}
      <div className="player-name">{account.username}</div>
      <SkinRender key={`${account.uuid}\n${account.username}`} uuid={account.uuid} username={account.username} />
    </div>
  );
}
