// The Tuning page's instance picker: a native drop-down of at most PICKER_MAX instances; with more, a filter field
// above it narrows the choice (a drop-down of thousands costs its page a long layout and is useless to scroll).
import { useMemo, useState } from 'react';
import type { Instance } from '../../bridge';

export const PICKER_MAX = 100;

// the lower-cased name of each record, kept while the record lives
const lowerNames = new WeakMap<Instance, string>();

function lowerName(i: Instance): string {
  let name = lowerNames.get(i);
  if (name === undefined) {
    name = String(i.name).toLowerCase();
    lowerNames.set(i, name);
  }
  return name;
}

/**
 * The instances the drop-down offers: those whose name contains the filter, in list order, at most `max`; the
 * chosen instance is always among them (first, when the filter or the limit would leave it out). `more` counts the
 * matching instances left out.
 */
export function pickerChoices(
  list: readonly Instance[],
  filter: string,
  chosenId: string | null,
  max: number = PICKER_MAX,
): { choices: readonly Instance[]; more: number } {
  const needle = filter.trim() === '' ? '' : filter.toLowerCase();
  if (needle === '' && list.length <= max) return { choices: list, more: 0 };
  const choices: Instance[] = [];
  let matching = 0;
  let chosen: Instance | null = null;
  let chosenIn = false;
  let chosenMatches = false;
  for (const i of list) {
    if (i.id === chosenId && chosen === null) chosen = i;
    if (needle !== '' && !lowerName(i).includes(needle)) continue;
    matching++;
    if (i === chosen) chosenMatches = true;
    if (choices.length < max) {
      choices.push(i);
      if (i === chosen) chosenIn = true;
    }
  }
  if (chosen && !chosenIn) {
    const withChosen = [chosen, ...choices.slice(0, max - 1)];
    // the chosen one counts as shown only when it matches the filter
    const shownMatching = withChosen.length - (chosenMatches ? 0 : 1);
    return { choices: withChosen, more: matching - shownMatching };
  }
  return { choices, more: matching - choices.length };
}

export default function InstancePicker({
  instances,
  chosenId,
  onChoose,
}: {
  instances: readonly Instance[];
  chosenId: string | null;
  onChoose: (id: string) => void;
}) {
  const [filter, setFilter] = useState('');
  const { choices, more } = useMemo(() => pickerChoices(instances, filter, chosenId), [instances, filter, chosenId]);
  return (
    <>
      {instances.length > PICKER_MAX && (
        <input
          className="search-input tuning-search"
          placeholder="🔍  Suchen..."
          value={filter}
          onChange={(e) => setFilter(e.target.value)}
        />
      )}
      <select className="tuning-select select" value={chosenId ?? ''} onChange={(e) => onChoose(e.currentTarget.value)}>
        {choices.map((i) => (
          <option key={i.id} value={i.id}>
            {i.name}
          </option>
        ))}
        {more > 0 && (
          <option value="" disabled>
            … {more} weitere – zum Eingrenzen oben suchen
          </option>
        )}
      </select>
    </>
  );
}
