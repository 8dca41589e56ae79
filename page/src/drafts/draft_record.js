// The draft files: one compact JSON record per changed tab, named after the tab id.

/**
 * @typedef {object} DraftRecord
 * @property {string} id       the tab id when the draft was written ("tab-" and a number)
 * @property {string} name     the tab's name
 * @property {string} path     the tab's file path; "" for an untitled tab
 * @property {string} content  the tab's whole text
 * @property {number} ts       time of writing, milliseconds since 1970
 */

/** The draft file of a tab: the drafts folder, "/", the tab id and ".json". */
export function draftFilePath(draftsDir, tabId) {
  return `${draftsDir}/${tabId}.json`;
}

export function draftFileName(tabId) {
  return `${tabId}.json`;
}

/** The record as compact JSON with its keys in the order id, name, path, content, ts. */
export function formatDraftRecord({ id, name, path, content, ts }) {
  return JSON.stringify({
    id: String(id),
    name: String(name ?? ''),
    path: String(path ?? ''),
    content: String(content ?? ''),
    ts: Number(ts),
  });
}

/**
 * Reads a draft file's text. Fields that are missing or not text come back empty; a text that
 * is not JSON, or JSON that is not an object, throws.
 * @returns {{ id: string, name: string, path: string, content: string }}
 */
export function parseDraftRecord(text) {
  const value = JSON.parse(text);
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw new TypeError('a draft record must be a JSON object');
  }
  const field = (key) => (typeof value[key] === 'string' ? value[key] : '');
  return { id: field('id'), name: field('name'), path: field('path'), content: field('content') };
}

/** A listing entry counts as a draft when it is a file whose name ends in ".json" (exact case). */
export function isDraftEntry(entry) {
  return Boolean(entry) && !entry.is_dir && typeof entry.name === 'string' && entry.name.endsWith('.json');
}

function tabNumber(fileName) {
  // A page that found older drafts tags its own names ("tab-3-<tag>.json").
  const match = /^tab-(\d+)(?:-[0-9a-z]+)?\.json$/.exec(fileName);
  return match ? Number(match[1]) : null;
}

/**
 * Draft entries in the order their tabs were created in the earlier run (tab-2 before tab-10),
 * files of any other name after them in listing order. Restoring in this order brings the tabs
 * back in their old strip order, and it gives the restored tabs ids that grow with the old ones,
 * which `orderDraftMoves` relies on to rewrite them without overwriting a draft not yet moved.
 */
export function sortDraftEntries(entries) {
  return entries
    .map((entry, index) => ({ entry, index, number: tabNumber(entry.name) }))
    .sort((a, b) => {
      if (a.number !== null && b.number !== null) return a.number - b.number || a.index - b.index;
      if (a.number !== null) return -1;
      if (b.number !== null) return 1;
      return a.index - b.index;
    })
    .map(({ entry }) => entry);
}

/**
 * Orders the rewrites of restored drafts under their new file names so that no write replaces a
 * file whose own content has not been written elsewhere yet: a move into a name that another
 * pending move still reads from waits for that move. Moves are {from, to, ...} with distinct
 * `to` names. Rewrites that form a cycle cannot be ordered safely; they come last, in the given
 * order (ids that grow with the old ones never form one).
 */
export function orderDraftMoves(moves) {
  const pending = [...moves];
  const ordered = [];
  while (pending.length > 0) {
    const index = pending.findIndex(
      (move) => !pending.some((other) => other !== move && other.from === move.to),
    );
    if (index < 0) {
      ordered.push(...pending);
      break;
    }
    ordered.push(pending[index]);
    pending.splice(index, 1);
  }
  return ordered;
}
