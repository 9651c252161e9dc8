// Rules of the instance list: which instances it shows, in which order, and which one is selected.
import type { Instance } from '../../bridge';

// the lower-cased name, game version and loader of each record, kept while the record lives
const searchFields = new WeakMap<Instance, readonly string[]>();

function fieldsOf(i: Instance): readonly string[] {
  let fields = searchFields.get(i);
  if (!fields) {
    fields = [i.name, i.version_id, i.loader].map((field) => String(field).toLowerCase());
    searchFields.set(i, fields);
  }
  return fields;
}

/** Instances whose name, game version or loader contains the filter; favourites first, else in list order. */
export function visibleInstances(list: readonly Instance[], filter: string, favorite: (id: string) => boolean): Instance[] {
  const needle = filter.toLowerCase();
  const shown = filter.trim() === '' ? list : list.filter((i) => fieldsOf(i).some((field) => field.includes(needle)));
  const first: Instance[] = [];
  const rest: Instance[] = [];
  for (const i of shown) (favorite(i.id) ? first : rest).push(i);
  return [...first, ...rest];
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
