// Adds the "Ask AI" entry to one editor. Not in place yet.
export function registerAiAction(_editor, _tab) {}
