import { test } from 'node:test';
import assert from 'node:assert/strict';
import { FrameBatchedWriter, nextFrameOrLimit, FRAME_WAIT_LIMIT_MS } from '../src/ai/frame_writer.js';

// A writer whose frames run when the test says so.
function writerWithFrames() {
  const frames = [];
  const writes = [];
  const writer = new FrameBatchedWriter((text) => writes.push(text), (callback) => frames.push(callback));
  const frame = () => {
    const due = frames.splice(0);
    for (const callback of due) callback();
  };
  return { writer, writes, frames, frame };
}

test('streamed text is written at most once per frame, in order, nothing lost', () => {
  const { writer, writes, frames, frame } = writerWithFrames();
  for (let i = 0; i < 1000; i += 1) writer.push(`line ${i}\n`);
  assert.equal(frames.length, 1, 'one frame asked for however many pieces arrive');
  assert.deepEqual(writes, [], 'nothing written before the frame');
  frame();
  assert.equal(writes.length, 1);
  assert.equal(writes[0], Array.from({ length: 1000 }, (_, i) => `line ${i}\n`).join(''));

  writer.push('');
  assert.equal(frames.length, 0, 'an empty piece asks for no frame');
  writer.push('a');
  writer.push('b');
  frame();
  frame();
  assert.deepEqual(writes.slice(1), ['ab'], 'an idle frame writes nothing');
});

test('the run\'s end writes what waits at once; the frame asked for finds nothing; a drop forgets', () => {
  const { writer, writes, frames, frame } = writerWithFrames();
  writer.push('x');
  writer.push('y');
  writer.flush();
  assert.deepEqual(writes, ['xy']);
  writer.push('z');
  assert.equal(frames.length, 1, 'the frame already asked for serves the next piece');
  frame();
  assert.deepEqual(writes, ['xy', 'z']);
  writer.push('gone');
  writer.drop();
  frame();
  writer.flush();
  assert.deepEqual(writes, ['xy', 'z']);
});

test('a frame that never comes does not hold streamed text back; whichever comes first runs it once', () => {
  const cases = [
    { name: 'frame first', order: ['frame', 'timer'] },
    { name: 'no frame, the limit', order: ['timer'] },
    { name: 'limit first, a late frame', order: ['timer', 'frame'] },
  ];
  for (const { name, order } of cases) {
    const pending = {};
    const cleared = [];
    let runs = 0;
    nextFrameOrLimit(() => { runs += 1; },
      (run) => { pending.frame = run; },
      (run, ms) => { assert.equal(ms, FRAME_WAIT_LIMIT_MS); pending.timer = run; return 7; },
      (id) => cleared.push(id));
    for (const source of order) pending[source]();
    assert.equal(runs, 1, name);
    if (order[0] === 'frame') assert.deepEqual(cleared, [7], `${name}: the limit is cleared`);
  }
});
