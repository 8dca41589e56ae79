// Streamed text waits here and is written once per animation frame, all of it, in the order it
// came: however many stream events arrive in one frame, the document changes once.
export class FrameBatchedWriter {
  /**
   * @param {(text: string) => void} write writes one frame's text
   * @param {(callback: () => void) => unknown} [schedule] runs the callback at the next frame
   */
  constructor(write, schedule = (callback) => globalThis.requestAnimationFrame(callback)) {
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
