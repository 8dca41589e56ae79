// Streamed text waits here and is written once per animation frame, all of it, in the order it
// came: however many stream events arrive in one frame, the document changes once.
//
// A write that adds lines costs the editor time in proportion to the whole document (about 15 ms
// at 100,000 lines, however few it adds), so a write may not come sooner than four times its own
// time after the last one: in a long answer the page then spends at most a fifth of its time
// writing and the rest taking in the stream and drawing, and the answer takes fewer, larger
// writes. (Twice its time made 100,000 lines take about 40% longer to arrive here; six times
// gained nothing more and made the frames with a write longer.)

/** How long streamed text may wait for a frame that does not come (a hidden or unpainted window). */
export const FRAME_WAIT_LIMIT_MS = 100;
/** The pause after a write, in multiples of the time the write took. */
export const WRITE_SPACING = 4;
/** The longest pause after a write, however long it took. */
export const WRITE_SPACING_LIMIT_MS = 250;

/** The next animation frame, or the time limit when no frame comes first; the callback runs once. */
export function nextFrameOrLimit(callback, frame = (run) => globalThis.requestAnimationFrame(run),
  timer = (run, ms) => globalThis.setTimeout(run, ms), clear = (id) => globalThis.clearTimeout(id)) {
  let done = false;
  let timeout = null;
  const run = () => {
    if (done) return;
    done = true;
    if (timeout !== null) clear(timeout);
    callback();
  };
  frame(run);
  if (!done) timeout = timer(run, FRAME_WAIT_LIMIT_MS);
}

export class FrameBatchedWriter {
  /**
   * @param {(text: string) => void} write writes one frame's text
   * @param {(callback: () => void) => unknown} [schedule] runs the callback at the next frame
   * @param {() => number} [now] the time in milliseconds
   */
  constructor(write, schedule = nextFrameOrLimit, now = () => globalThis.performance.now()) {
    this.write = write;
    this.schedule = schedule;
    this.now = now;
    this.pending = [];
    this.scheduled = false;
    this.notBefore = -Infinity;
  }

  push(text) {
    if (!text) return;
    this.pending.push(text);
    this.askFrame();
  }

  askFrame() {
    if (this.scheduled) return;
    this.scheduled = true;
    this.schedule(() => {
      this.scheduled = false;
      if (this.pending.length === 0) return;
      if (this.now() < this.notBefore) this.askFrame();
      else this.flush();
    });
  }

  /** Writes what waits now (at the run's end); a frame already asked for then finds nothing. */
  flush() {
    if (this.pending.length === 0) return;
    const text = this.pending.length === 1 ? this.pending[0] : this.pending.join('');
    this.pending = [];
    const start = this.now();
    try {
      this.write(text);
    } finally {
      const end = this.now();
      this.notBefore = end + Math.min((end - start) * WRITE_SPACING, WRITE_SPACING_LIMIT_MS);
    }
  }

  /** Forgets what waits (the editor has gone). */
  drop() {
    this.pending = [];
  }
}
