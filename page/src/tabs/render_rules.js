// Whether a tab-store change only stored or cleared find highlights: such a change re-renders
// the strip but must leave the keyboard focus where it is (in the find bar's input).
export function onlySearchDecorationsChanged(previous, next) {
  if (!previous || !next || previous === next) return false;
  if (previous.activeTabId !== next.activeTabId || previous.tabs.length !== next.tabs.length) return false;
  let changed = false;
  for (let i = 0; i < next.tabs.length; i += 1) {
    const before = previous.tabs[i];
    const after = next.tabs[i];
    if (before === after) continue;
    const keys = new Set([...Object.keys(before), ...Object.keys(after)]);
    for (const key of keys) {
      if (key !== 'searchDecorationIds' && before[key] !== after[key]) return false;
    }
    changed = true;
  }
  return changed;
}

// Changes of these fields alone leave the shown tab as it is: the changed marker is drawn by the
// tab's own element, find highlights keep the focus, and the editor is recorded while it is shown.
const QUIET_KEYS = new Set(['isDirty', 'searchDecorationIds', 'editor']);

function changedKeys(before, after) {
  const keys = new Set([...Object.keys(before), ...Object.keys(after)]);
  return [...keys].filter((key) => before[key] !== after[key]);
}

/**
 * What one tab-store change asks of the strip: the tab ids gone, new and changed (by record
 * identity), whether the order of the remaining tabs moved, and whether the active tab must be
 * shown again (another tab became active, or the active tab changed in more than its quiet fields).
 */
export function planRender(previous, next) {
  const before = new Map((previous?.tabs ?? []).map((tab) => [tab.id, tab]));
  const nextIds = new Set(next.tabs.map((tab) => tab.id));
  const removed = [...before.keys()].filter((id) => !nextIds.has(id));
  const added = [];
  const changed = [];
  for (const tab of next.tabs) {
    const old = before.get(tab.id);
    if (!old) added.push(tab.id);
    else if (old !== tab) changed.push(tab.id);
  }
  const kept = [...before.keys()].filter((id) => nextIds.has(id));
  const keptNext = next.tabs.map((tab) => tab.id).filter((id) => before.has(id));
  const orderChanged = kept.some((id, i) => keptNext[i] !== id);
  const activeChanged = (previous?.activeTabId ?? null) !== (next.activeTabId ?? null);
  const oldActive = before.get(next.activeTabId);
  const newActive = next.tabs.find((tab) => tab.id === next.activeTabId);
  const showActive = Boolean(newActive) && (
    activeChanged || !oldActive
    || (oldActive !== newActive && changedKeys(oldActive, newActive).some((key) => !QUIET_KEYS.has(key)))
  );
  return { removed, added, changed, orderChanged, activeChanged, showActive };
}
