// File names and paths as the page handles them. On Linux "/" is the only separator: a
// backslash is an ordinary character of a file name, so it never splits a path here.

const SEPARATOR = '/';

/** The path a file or folder dialog answered: a list counts as its first entry; none is null. */
export function chosenPath(answer) {
  const path = Array.isArray(answer) ? answer[0] : answer;
  return typeof path === 'string' && path !== '' ? path : null;
}

/** The last part of a path; the whole path when that part is empty (a trailing "/"). */
export function basename(path) {
  const text = String(path ?? '');
  const last = text.slice(text.lastIndexOf(SEPARATOR) + 1);
  return last === '' ? text : last;
}

/**
 * Whether the last part of a name or path holds a "." followed by at least one more character:
 * "notes.md" and ".env" have an extension, "draft." and "/my.dir/README" have none.
 */
export function hasExtension(nameOrPath) {
  const text = String(nameOrPath ?? '');
  const last = text.slice(text.lastIndexOf(SEPARATOR) + 1);
  const dot = last.indexOf('.');
  return dot >= 0 && dot < last.length - 1;
}

/** The name or path itself when it has an extension, else with ".txt" added. */
export function withTextExtension(nameOrPath) {
  return hasExtension(nameOrPath) ? nameOrPath : `${nameOrPath}.txt`;
}

/**
 * The file name a save dialog proposes for a tab: its name when that has an extension, else the
 * name (or `untitled` when the name is empty) followed by ".txt".
 */
export function proposedSaveName(name, untitled) {
  if (hasExtension(name)) return name;
  return `${name || untitled}.txt`;
}
