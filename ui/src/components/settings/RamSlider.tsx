// A labelled RAM slider in steps of 512 MB.
import { gbValue, scaleMax, scaleMin } from '../../lib/settingsForm';

export interface RamSliderProps {
  label: string;
  subtitle?: string;
  value: number;
  min: number;
  max: number;
  onChange: (mb: number) => void;
}

export default function RamSlider({ label, subtitle, value, min, max, onChange }: RamSliderProps) {
  return (
    <div className="ram-row">
      <div className="ram-head">
        <div>
          <div className="ram-label">{label}</div>
          {subtitle && <div className="hint small">{subtitle}</div>}
        </div>
        <div className="ram-value">
          <span className="ram-value-num">{gbValue(value)}</span>
          <span className="ram-value-unit">GB</span>
        </div>
      </div>
      <input
        className="ram-slider"
        type="range"
        min={min}
        max={max}
        step={512}
        value={value}
        aria-label={label}
        onInput={(e) => onChange(Math.round(Number(e.currentTarget.value)))}
        onChange={() => undefined}
      />
      <div className="ram-scale">
        <span>{scaleMin(min)}</span>
        <span>{scaleMax(max)}</span>
      </div>
    </div>
  );
}
