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
