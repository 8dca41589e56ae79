// Page-wide keyboard shortcuts. Not in place yet: keys go to the focused element and the editors.
export const shortcuts = {
  setupShortcuts() {},
};
