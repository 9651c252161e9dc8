// Loader buttons: the choice in the create dialog and the loader switch of an instance.
import { launcherApi } from '../../bridge';
import type { Instance, Loader } from '../../bridge';
import { loaderLabel } from '../../lib/loaders';

export interface LoaderTabProps {
  value: Loader;
  current: Loader;
  onClick: (value: Loader) => void;
  hint: string;
}

export function LoaderTab({ value, current, onClick, hint }: LoaderTabProps) {
  return (
    <button
      type="button"
      className={value === current ? 'loader-tab active' : 'loader-tab'}
      data-loader={value}
      onClick={() => onClick(value)}
    >
      <span className="loader-tab-label">{loaderLabel(value)}</span>
      <span className="loader-tab-hint">{hint}</span>
    </button>
  );
}

const PICKER_CHOICES: ReadonlyArray<[Loader, string]> = [
  ['fabric', 'für Mods'],
  ['quilt', 'Fabric-Fork'],
  ['forge', 'klassisch'],
  ['neoforge', 'Forge-Nachfolger'],
  ['vanilla', 'ohne Mods'],
];

export interface LoaderPickerProps {
  instance: Instance;
  onChanged: () => void;
}

/** Switches the instance's loader at once; a failure changes nothing visible. */
export function LoaderPicker({ instance, onChanged }: LoaderPickerProps) {
  const choose = (loader: Loader) => {
    launcherApi.setInstanceLoader(instance.id, loader).then(
      () => onChanged(),
      () => undefined,
    );
  };
  return (
    <div className="loader-tabs">
      {PICKER_CHOICES.map(([value, hint]) => (
        <LoaderTab key={value} value={value} current={instance.loader} onClick={choose} hint={hint} />
      ))}
    </div>
  );
}
