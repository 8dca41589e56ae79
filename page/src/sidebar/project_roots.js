// The sidebar's DOM-free rules: the order of a folder's entries and the stored list of roots.

export const ROOTS_KEY = 'vellumax.projectRoots';

/**
 * Sorts folder entries in place: folders first, then files, each group by name in the web
 * view's locale order. Returns the same array.
 * @param {{is_dir: boolean, name: string, path: string}[]} entries
 */
export function sortEntries(entries) {
  return entries.sort((a, b) => {
    const aDir = a.is_dir === true;
    const bDir = b.is_dir === true;
    if (aDir !== bDir) return aDir ? -1 : 1;
    return String(a.name ?? '').localeCompare(String(b.name ?? ''));
  });
}

/**
 * The stored roots in their cleaned form: repeats dropped (the first stays) and empty or false
 * values dropped. Throws a TypeError when the value is not a list of texts.
 */
export function cleanRoots(value) {
  if (!Array.isArray(value)) throw new TypeError('project roots are not a list');
  const seen = new Set();
  const out = [];
  for (const item of value) {
    if (!item) continue;
    if (typeof item !== 'string') throw new TypeError('a project root is not a text');
    if (seen.has(item)) continue;
    seen.add(item);
    out.push(item);
  }
  return out;
}

/**
 * Reads the stored roots. Null when nothing is stored (absent or empty text); the cleaned list
 * otherwise. Throws when the stored text is not JSON or not a list of texts.
 */
export function readStoredRoots(storage) {
  const text = storage?.getItem(ROOTS_KEY);
  if (text === null || text === undefined || text === '') return null;
  return cleanRoots(JSON.parse(text));
}

/** Writes the roots as a JSON list; a storage that refuses the write is ignored. */
export function writeStoredRoots(storage, roots) {
  try {
    storage?.setItem(ROOTS_KEY, JSON.stringify(roots));
  } catch {
    // A full or unavailable storage only costs the list at the next start.
  }
}

/**
 * The list after adding a path, or null when the path is already a root. Paths are compared
 * exactly: a folder written differently is another root.
 */
export function withRoot(roots, path) {
  return roots.includes(path) ? null : [...roots, path];
}

/** The list without the path. */
export function withoutRoot(roots, path) {
  return roots.filter((root) => root !== path);
}
