// The chosen instance's maximum RAM on the 0–32 GB zone bar.
import type { Instance } from '../../bridge';
import { ramMarkerPercent, ramZone } from '../../lib/tuning';

export default function RamZones({ instance }: { instance: Instance | null }) {
  const mb = instance?.max_ram_mb ?? 0;
  const zone = ramZone(mb);
  const gb = Math.round(mb / 1024);
  return (
    <>
      <p>
        Dein aktuelles Setup für <b>{instance ? instance.name : '—'}</b>: <b>{gb} GB max</b>
      </p>
      <div className={`ram-zone-badge zone-${zone.key}`}>{zone.badge}</div>
      <p className="hint">{zone.advice}</p>
      <div className="ram-zone-bar">
        <div className="ram-zone-fill ram-green" style={{ width: '25%' }} />
        <div className="ram-zone-fill ram-yellow" style={{ width: '25%' }} />
        <div className="ram-zone-fill ram-red" style={{ width: '50%' }} />
        {instance && <div className="ram-zone-marker" style={{ left: `calc(${ramMarkerPercent(mb)}% - ${(ramMarkerPercent(mb) * 3) / 100}px)` }} title={`${gb} GB`} />}
      </div>
      {/* labels at 0, 8, 16 and 32 GB: the bar's 25 / 25 / 50 split */}
      <div className="ram-zone-labels" style={{ display: 'grid', gridTemplateColumns: '25% 25% 1fr auto' }}>
        <span>0</span>
        <span>8 GB</span>
        <span>16 GB</span>
        <span>32 GB</span>
      </div>
      <p className="hint small">Im Modpack-Tab via "RAM" Slider änderbar.</p>
    </>
  );
}
