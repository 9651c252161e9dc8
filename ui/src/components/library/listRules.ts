// Rules of the instance list: which instances it shows, in which order, and which one is selected.
import type { Instance } from '../../bridge';

// the lower-cased name, game version and loader of each record, joined by a character no one types; kept while
// the record lives
const searchText = new WeakMap<Instance, string>();

function textOf(i: Instance): string {
  let text = searchText.get(i);
  if (text === undefined) {
    text = [i.name, i.version_id, i.loader].map((field) => String(field).toLowerCase()).join('\u0000');
    searchText.set(i, text);
  }
  return text;
}

/** Favourites first, else in list order. */
export function orderedInstances(list: readonly Instance[], favorite: (id: string) => boolean): readonly Instance[] {
  // without favourites the list keeps its order and no copy is made
  const first: Instance[] = [];
  for (const i of list) if (favorite(i.id)) first.push(i);
  if (first.length === 0) return list;
  return first.concat(list.filter((i) => !favorite(i.id)));
}

/** The instances of an ordered list whose name, game version or loader contains the filter, in that order. */
export function filterInstances(ordered: readonly Instance[], filter: string): readonly Instance[] {
  if (filter.trim() === '') return ordered;
  const needle = filter.toLowerCase();
  const out: Instance[] = [];
  for (const i of ordered) if (textOf(i).includes(needle)) out.push(i);
  return out;
}

/** Instances whose name, game version or loader contains the filter; favourites first, else in list order. */
export function visibleInstances(
  list: readonly Instance[],
  filter: string,
  favorite: (id: string) => boolean,
): readonly Instance[] {
  return filterInstances(orderedInstances(list, favorite), filter);
}

/**
 * The selection after a load: a wanted id when the list holds it; on the first load the instance the page was
 * opened for; later the user's current choice; then the opened-for instance; else the first instance.
 */
export function chooseSelection(
  list: readonly Instance[],
  opts: { wanted?: string | null; first: boolean; initial: string | null; current: string | null },
): string | null {
  const has = (id: string | null | undefined): id is string => !!id && list.some((i) => i.id === id);
  if (has(opts.wanted)) return opts.wanted;
  if (!opts.first && has(opts.current)) return opts.current;
  if (has(opts.initial)) return opts.initial;
  return list.length > 0 ? list[0].id : null;
}
