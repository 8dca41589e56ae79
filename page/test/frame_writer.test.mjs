import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  FrameBatchedWriter, nextFrameOrLimit, FRAME_WAIT_LIMIT_MS, WRITE_SPACING, WRITE_SPACING_LIMIT_MS,
} from '../src/ai/frame_writer.js';

// A writer whose frames run when the test says so. Its clock stands still, so every write takes no
// time and no frame is skipped for spacing: with the real clock, a frame that came within a few
// times the write's few microseconds waited for another.
function writerWithFrames() {
  const frames = [];
  const writes = [];
  const writer = new FrameBatchedWriter((text) => writes.push(text), (callback) => frames.push(callback),
    () => 0);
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

test('a slow write makes the next wait for a frame the spacing times its time later; text keeps its order', () => {
  // Frames every 16 ms; each write costs `cost` ms of the page's time.
  const cases = [
    { name: 'fast writes: every frame', cost: 1, wait: 0 },
    { name: 'a 30 ms write', cost: 30, wait: 30 * WRITE_SPACING },
    { name: 'a very slow write: the limit', cost: 400, wait: WRITE_SPACING_LIMIT_MS },
  ];
  for (const { name, cost, wait } of cases) {
    let clock = 0;
    const frames = [];
    const writes = [];
    const writer = new FrameBatchedWriter((text) => {
      writes.push({ at: clock, text });
      clock += cost;
    }, (callback) => frames.push(callback), () => clock);
    const frame = () => {
      clock = Math.ceil((clock + 1) / 16) * 16;
      for (const callback of frames.splice(0)) callback();
    };
    let sent = '';
    for (let i = 0; writes.length < 3 && i < 200; i += 1) {
      writer.push(`${i},`);
      sent += `${i},`;
      frame();
    }
    writer.flush();
    assert.equal(writes.map((w) => w.text).join(''), sent, `${name}: all of it, in order`);
    const gap = writes[1].at - (writes[0].at + cost);
    assert.ok(gap >= wait && gap < wait + 16, `${name}: the second write ${gap} ms after the first ended`);
    assert.equal(frames.length, 0, `${name}: no frame asked for with nothing waiting`);
  }
});
