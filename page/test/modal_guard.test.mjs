import { test } from 'node:test';
import assert from 'node:assert/strict';
import { dismissOnBackdrop, installModalFocusGuard, openModal } from '../src/controller/modal_guard.js';

// An element that records its listeners; `contains` follows `parent`.
function element(name, parent = null) {
  const listeners = {};
  return {
    name,
    parent,
    listeners,
    focused: 0,
    addEventListener(type, fn) { (listeners[type] ??= []).push(fn); },
    fire(type, target) { for (const fn of listeners[type] ?? []) fn({ type, target }); },
    contains(other) {
      for (let node = other; node; node = node.parent) if (node === this) return true;
      return false;
    },
    focus() { this.focused += 1; },
  };
}

test('only a press and a release both on the backdrop close the modal', () => {
  const backdrop = element('backdrop');
  const panel = element('panel', backdrop);
  const field = element('field', panel);
  // The click's own target is the nearest element holding both ends of the gesture.
  const cases = [
    { name: 'press and release on the backdrop', press: backdrop, release: backdrop, click: backdrop, closes: true },
    { name: 'press in the panel, released over the backdrop', press: field, release: backdrop, click: backdrop, closes: false },
    { name: 'press on the backdrop, released in the panel', press: backdrop, release: field, click: backdrop, closes: false },
    { name: 'a click inside the panel', press: field, release: field, click: field, closes: false },
    { name: 'a click on the backdrop with no press (a script, the keyboard)', click: backdrop, closes: true },
    { name: 'a click in the panel with no press', click: field, closes: false },
  ];
  for (const c of cases) {
    let closed = 0;
    const fresh = element('backdrop');
    const map = new Map([[backdrop, fresh]]);
    const at = (node) => map.get(node) ?? node;
    dismissOnBackdrop(fresh, () => { closed += 1; });
    if (c.press) fresh.fire('mousedown', at(c.press));
    if (c.release) fresh.fire('mouseup', at(c.release));
    fresh.fire('click', at(c.click));
    assert.equal(closed, c.closes ? 1 : 0, c.name);
  }
});

test('the focus taken by something behind an open modal goes back into the modal', () => {
  const listeners = {};
  let open = [];
  const doc = {
    addEventListener(type, fn) { (listeners[type] ??= []).push(fn); },
    querySelectorAll: () => open,
  };
  const focusIn = (target) => { for (const fn of listeners.focusin ?? []) fn({ target }); };
  installModalFocusGuard(doc);
  const editor = element('editor behind');
  const modal = element('modal');
  const first = element('first field', modal);
  const second = element('second field', modal);
  modal.querySelector = () => first;

  focusIn(editor);
  assert.equal(first.focused, 0, 'no modal open: the focus goes where it goes');
  open = [modal];
  assert.equal(openModal(doc), modal);
  focusIn(editor);
  assert.equal(first.focused, 1, 'back to the first field');
  focusIn(second);
  focusIn(editor);
  assert.deepEqual([first.focused, second.focused], [1, 1], 'back to the field that had it');
});
