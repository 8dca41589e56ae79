import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readyController } from './drafts_fakes.mjs';

// A model of one line read in slices, each slow enough that the draft hands the page its turn
// after it.
function slowModel(text) {
  return {
    getFullModelRange: () => ({ all: true }),
    getAlternativeVersionId: () => 1,
    getVersionId: () => 1,
    getValueLength: () => text.length,
    getPositionAt: (offset) => ({ lineNumber: 1, column: Math.min(offset, text.length) + 1 }),
    getOffsetAt: (position) => position.column - 1,
    validateRange: (range) => range,
    getValueInRange(range) {
      const until = Date.now() + 10;
      while (Date.now() < until);
      return text.slice(range.startColumn - 1, range.endColumn - 1);
    },
  };
}

test('a draft still being built when the tab drops its draft is not written after it', async () => {
  globalThis.localStorage = undefined;
  const w = await readyController({ files: { '/w/a.md': 'saved' } });
  await w.controller.openFileByPath('/w/a.md', 'a.md');
  const editor = w.editorOf('tab-1');
  editor.type(' "more"');
  editor.getModel = () => slowModel(editor.getValue());

  // A save (or the text going back) removes the draft while the older one is being built.
  const building = w.controller.writeDraft(w.tabStore.getTab('tab-1'));
  await w.controller.removeDraft('tab-1');
  await building;
  assert.deepEqual(w.drafts(), {});

  // Of two drafts built at once, the later one stays.
  const first = w.controller.writeDraft(w.tabStore.getTab('tab-1'));
  editor.type('!');
  const second = w.controller.writeDraft(w.tabStore.getTab('tab-1'));
  await Promise.all([first, second]);
  assert.equal(w.drafts()['tab-1.json'].content, 'saved "more"!');
  delete globalThis.localStorage;
});

test('a draft whose text changes while it is built is not written', async () => {
  globalThis.localStorage = undefined;
  const w = await readyController({ files: { '/w/a.md': 'saved' } });
  await w.controller.openFileByPath('/w/a.md', 'a.md');
  const editor = w.editorOf('tab-1');
  editor.type(' more');
  let version = 1;
  const text = 'x'.repeat(300000);
  editor.getModel = () => ({ ...slowModel(text), getVersionId: () => version });
  const building = w.controller.writeDraft(w.tabStore.getTab('tab-1'));
  await new Promise((resolve) => setTimeout(resolve, 5));
  version = 2; // typed meanwhile
  await building;
  assert.deepEqual(w.drafts(), {});
  delete globalThis.localStorage;
});
