// Streamed text waits here and is written once per animation frame, all of it, in the order it
// came: however many stream events arrive in one frame, the document changes once.

/** How long streamed text may wait for a frame that does not come (a hidden or unpainted window). */
export const FRAME_WAIT_LIMIT_MS = 100;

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
   */
  constructor(write, schedule = nextFrameOrLimit) {
    this.write = write;
    this.schedule = schedule;
    this.pending = [];
    this.scheduled = false;
  }

  push(text) {
    if (!text) return;
    this.pending.push(text);
    if (this.scheduled) return;
    this.scheduled = true;
    this.schedule(() => {
      this.scheduled = false;
      this.flush();
    });
  }

  /** Writes what waits now (at the run's end); a frame already asked for then finds nothing. */
  flush() {
    if (this.pending.length === 0) return;
    const text = this.pending.length === 1 ? this.pending[0] : this.pending.join('');
    this.pending = [];
    this.write(text);
  }

  /** Forgets what waits (the editor has gone). */
  drop() {
    this.pending = [];
  }
}
