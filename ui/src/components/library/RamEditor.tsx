// Two sliders for an instance's memory; the values are stored when a slider is let go.
import { useEffect, useRef, useState } from 'react';
import type { SyntheticEvent } from 'react';
import { launcherApi } from '../../bridge';
import type { Instance } from '../../bridge';
import {
  RAM_MAX_FLOOR_MB,
  RAM_MAX_LIMIT_MB,
  RAM_MIN_FLOOR_MB,
  RAM_STEP_MB,
  formatGb,
  ramAfterRelease,
} from '../../lib/format';
import type { RamPair } from '../../lib/format';

export interface RamEditorProps {
  instance: Instance;
  onChange: () => void;
}

export default function RamEditor({ instance, onChange }: RamEditorProps) {
  const [ram, setRam] = useState<RamPair>({ min: instance.min_ram_mb, max: instance.max_ram_mb });
  // the values as last stored: a release that changes nothing (a key that does not move) stores nothing
  const stored = useRef<RamPair>(ram);

  useEffect(() => {
    const fresh = { min: instance.min_ram_mb, max: instance.max_ram_mb };
    stored.current = fresh;
    setRam(fresh);
  }, [instance.id, instance.min_ram_mb, instance.max_ram_mb]);

  const release = (slider: 'min' | 'max') => (e: SyntheticEvent<HTMLInputElement>) => {
    const value = Number(e.currentTarget.value);
    const next = ramAfterRelease(slider, value, ram);
    if (next.min === stored.current.min && next.max === stored.current.max) {
      setRam(next);
      return;
    }
    stored.current = next;
    setRam(next);
    launcherApi.updateInstanceRam(instance.id, next.min, next.max).then(
      () => onChange(),
      () => undefined,
    );
  };

  const slider = (which: 'min' | 'max', label: string, min: number, max: number) => (
    <div className="ram-row" data-ram={which}>
      <div className="ram-head">
        <span className="ram-label">{label}</span>
        <span className="ram-value">
          <span className="ram-value-num">{formatGb(ram[which])}</span>
          <span className="ram-value-unit">GB</span>
        </span>
      </div>
      <input
        type="range"
        className="ram-slider"
        min={min}
        max={max}
        step={RAM_STEP_MB}
        value={ram[which]}
        onChange={(e) => {
          const value = Number(e.currentTarget.value);
          setRam((prev) => ({ ...prev, [which]: value }));
        }}
        onPointerUp={release(which)}
        onTouchEnd={release(which)}
        onKeyUp={release(which)}
      />
      <div className="ram-scale">
        <span>{formatGb(min)} GB</span>
        <span>{formatGb(max)} GB</span>
      </div>
    </div>
  );

  return (
    <div className="ram-editor">
      {slider('max', 'Max', RAM_MAX_FLOOR_MB, RAM_MAX_LIMIT_MB)}
      {slider('min', 'Min', RAM_MIN_FLOOR_MB, ram.max)}
    </div>
  );
}
