// The page's own menus (tab menu, overflow list, sidebar menu): at most one is open, and each is
// placed inside the window; the style sheet caps their size so a long one scrolls.
export const MENU_MARGIN = 4;

const closers = new Map();

/** Records how an open menu is closed; opening any other menu closes it. */
export function registerMenu(menu, close) {
  closers.set(menu, close);
}

export function forgetMenu(menu) {
  closers.delete(menu);
}

/** Closes every registered menu but `menu`. */
export function closeOtherMenus(menu) {
  for (const [other, close] of [...closers]) {
    if (other !== menu) close();
  }
}

/**
 * The top left corner for a box of `size` asked at (x, y) inside a window of `view`: moved inward
 * so that it ends `margin` before the right and bottom edges, and never before `margin` at the
 * left and top (a box larger than the window starts at the margin; the style sheet caps it).
 */
export function placeInside(x, y, size, view, margin = MENU_MARGIN) {
  const left = Math.max(margin, Math.min(x, view.width - size.width - margin));
  const top = Math.max(margin, Math.min(y, view.height - size.height - margin));
  return { left, top };
}

/** Places a shown menu at (x, y), inside the window. */
export function placeMenu(menu, x, y) {
  const rect = menu.getBoundingClientRect();
  const { left, top } = placeInside(x, y, rect, { width: window.innerWidth, height: window.innerHeight });
  menu.style.left = `${left}px`;
  menu.style.top = `${top}px`;
}
