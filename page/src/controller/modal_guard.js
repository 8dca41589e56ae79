// While a page modal is open, the keys and the focus belong to it: nothing behind it is acted on
// by a menu accelerator, and the focus is brought back when something behind it takes it.

/** An open page modal: the instruction modal, or an overlay while it is shown. */
export const OPEN_MODAL_SELECTOR = '.ai-instruction-backdrop, .modal-overlay.show';

/** The topmost open page modal of `doc`, or null. */
export function openModal(doc = globalThis.document) {
  const open = doc?.querySelectorAll?.(OPEN_MODAL_SELECTOR);
  return open && open.length > 0 ? open[open.length - 1] : null;
}

/**
 * Whether a click closes a modal by its backdrop: the press and the release must both be on the
 * backdrop itself. A press inside the panel released over the backdrop is a click on the
 * backdrop too, and must not drop what was typed.
 */
export function closesOnBackdrop(pressTarget, releaseTarget, backdrop) {
  return pressTarget === backdrop && releaseTarget === backdrop;
}

/** Calls `close` on a click that began and ended on `backdrop` itself. */
export function dismissOnBackdrop(backdrop, close) {
  // A click's own target is the nearest element holding both ends: the backdrop for a drag
  // between it and the panel, either way. The ends are read from the press and the release.
  // Captured, so that no handler inside the panel can hide a press from it. A click with no press
  // (from the keyboard or a script) has one place: its target.
  let pressed = null;
  let released = null;
  backdrop.addEventListener('mousedown', (event) => { pressed = event.target; released = null; }, true);
  backdrop.addEventListener('mouseup', (event) => { released = event.target; }, true);
  backdrop.addEventListener('click', (event) => {
    const press = pressed ?? event.target;
    const release = released ?? event.target;
    pressed = null;
    released = null;
    if (closesOnBackdrop(press, release, backdrop)) close();
  });
}

const FOCUSABLE = 'textarea:not([disabled]), input:not([disabled]), select:not([disabled]), button:not([disabled])';

// The element of each open modal that last had the focus.
const lastFocused = new WeakMap();

/** Puts the focus into `modal`: where it last was, else on its first field or button. */
export function focusInto(modal) {
  const remembered = lastFocused.get(modal);
  const target = remembered && modal.contains(remembered) ? remembered : modal.querySelector?.(FOCUSABLE);
  target?.focus?.();
}

/** Keeps the focus inside the open modal of `doc`. */
export function installModalFocusGuard(doc = globalThis.document) {
  doc?.addEventListener?.('focusin', (event) => {
    const modal = openModal(doc);
    if (!modal) return;
    if (modal.contains(event.target)) {
      lastFocused.set(modal, event.target);
      return;
    }
    focusInto(modal);
  }, true);
}
