// "Ask AI": the instruction modal, one run of the codex tool and writing its answer into the
// editor. Mixed into EditorManager.
import { dismissOnBackdrop } from '../controller/modal_guard.js';
import { hasTranslation, translate } from '../i18n/i18n.js';
import {
  DEFAULT_INSTRUCTION,
  EFFORTS,
  FAILURE_ALERT,
  OVERRIDES_KEY,
  PIECE_SIZE,
  StreamFilter,
  buildPrompt,
  chunkForInsert,
  configOverrides,
  cwdForPath,
  finalAnswer,
  initialEffort,
  makeRunId,
  sanitizeAiChunk,
  trailingSpaceLength,
  withEffort,
} from './ai_logic.js';
import { FrameBatchedWriter } from './frame_writer.js';

/** The key's text; the page's own default, when given, for a missing or empty translation. */
export function text(key, fallback) {
  if (!fallback) return translate(key);
  const value = hasTranslation(key) ? translate(key) : '';
  return value || fallback;
}

export function el(tag, style = {}, props = {}) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(style)) node.style[name] = value;
  for (const [name, value] of Object.entries(props)) {
    if (name === 'text') node.textContent = value;
    else if (name === 'className') node.className = value;
    else node.setAttribute(name, value);
  }
  return node;
}

export function readStorage(key) {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function storeEffort(effort) {
  try {
    globalThis.localStorage.setItem(OVERRIDES_KEY, withEffort(readStorage(OVERRIDES_KEY), effort));
  } catch {
    // The run goes on without remembering the choice.
  }
}

function selectionText(editor) {
  const selection = editor.getSelection();
  const model = editor.getModel();
  return selection && model ? model.getValueInRange(selection) : '';
}

function ensureSpinKeyframes() {
  if (document.getElementById('vellumax-spin-style')) return;
  const style = document.createElement('style');
  style.id = 'vellumax-spin-style';
  style.textContent = '@keyframes vellumax-spin { from { transform: rotate(0); } to { transform: rotate(360deg); } }';
  document.head.appendChild(style);
}

function buildStatusBox() {
  ensureSpinKeyframes();
  const box = el('div', {
    position: 'fixed', bottom: '10px', right: '10px', display: 'flex', alignItems: 'center',
    gap: '8px', padding: '8px 10px', background: 'rgba(0,0,0,0.75)', color: '#fff',
    borderRadius: '8px', font: '12px/1.4 ui-sans-serif, system-ui, -apple-system, Segoe UI, Roboto',
    zIndex: '9999',
  }, { className: 'ai-status-box' });
  const spinner = el('div', {
    width: '12px', height: '12px', borderRadius: '50%', boxSizing: 'border-box',
    border: '2px solid rgba(255,255,255,0.35)', borderTopColor: '#fff',
    animation: 'vellumax-spin 0.8s linear infinite',
  });
  const label = el('span', {}, { text: text('status.runningCodex', 'Running AI…') });
  const cancel = el('button', {
    marginLeft: '6px', padding: '4px 8px', fontSize: '12px', borderRadius: '6px',
    border: '1px solid rgba(255,255,255,0.25)', background: 'transparent', color: '#fff',
    cursor: 'pointer',
  }, { text: text('button.cancel', 'Cancel'), type: 'button' });
  box.append(spinner, label, cancel);
  return { box, cancel };
}

// Monaco's TrackedRangeStickiness.NeverGrowsWhenTypingAtEdges: text typed right before or after
// the selection during a run stays outside the range that the answer replaces.
const NEVER_GROWS_WHEN_TYPING_AT_EDGES = 1;
// Monaco's TrackedRangeStickiness.GrowsOnlyWhenTypingBefore: an empty range there stays before
// text typed at it, so the answer goes on where it stopped, as a fixed offset would.
const GROWS_ONLY_WHEN_TYPING_BEFORE = 2;
// Monaco's EndOfLinePreference.LF.
const LINE_FEEDS = 1;

// Monaco takes any object of this shape as a range.
function rangeOf(from, to) {
  return {
    startLineNumber: from.lineNumber, startColumn: from.column,
    endLineNumber: to.lineNumber, endColumn: to.column,
  };
}

function errorText(error) {
  if (error instanceof Error) return error.message;
  return String(error ?? '');
}

export const aiTransformMethods = {
  sanitizeAiChunk(value) {
    return sanitizeAiChunk(value);
  },

  chunkForInsert(value, size = PIECE_SIZE) {
    return chunkForInsert(value, size);
  },

  registerAiAction(editor, tab) {
    editor.addAction({
      id: 'codex.runOnSelection',
      label: text('menu.item.ai', 'AI'),
      contextMenuGroupId: 'navigation',
      contextMenuOrder: 1.5,
      run: async () => {
        try {
          const input = selectionText(editor);
          const choice = await this.showAiInstructionModal();
          if (!choice) return;
          await this.runCodex(editor, tab, choice.instruction, choice.effort, input);
        } catch (error) {
          console.error('AI action failed:', error);
        }
      },
    });
  },

  async runCodex(editor, tab, instruction, effort, inputText) {
    const run = { ended: false, unsubs: [], caretWatch: null, box: null, untrack: null, writer: null };
    const finish = () => {
      // What was streamed and still waits for its frame is written before the run ends.
      run.writer?.flush();
      run.ended = true;
      run.box?.remove();
      run.caretWatch?.dispose();
      run.untrack?.();
      run.untrack = null;
      for (const unsubscribe of run.unsubs) {
        Promise.resolve()
          .then(() => unsubscribe())
          .catch(() => {});
      }
      run.unsubs = [];
    };
    const fail = (message) => {
      if (!run.ended) finish();
      console.warn('Codex failed:', message);
      globalThis.alert(`${FAILURE_ALERT}\n\n${message}`);
    };
    try {
      const selection = editor.getSelection();
      const model = editor.getModel();
      const input =
        inputText !== undefined && inputText !== null
          ? inputText
          : selection && model
            ? model.getValueInRange(selection)
            : '';
      const current = this.tabStore?.getTab?.(tab.id) ?? tab;
      const cwd = cwdForPath(current.path);
      const prompt = buildPrompt(instruction, input);

      const { box, cancel } = buildStatusBox();
      run.box = box;
      document.body.appendChild(box);

      const runId = makeRunId();
      const replace = Boolean(selection && model && !selection.isEmpty() && input !== '');
      let offset = model && selection ? model.getOffsetAt(selection.getStartPosition()) : 0;
      // The selection, or in insert mode the insertion point, moves with the edits made during
      // the run: the answer replaces the selection where it is then, never the text that now
      // stands at its old place, and a streamed answer stays whole when the user types before it.
      let tracked = [];
      if (model && replace) {
        tracked = model.deltaDecorations([], [{
          range: selection, options: { stickiness: NEVER_GROWS_WHEN_TYPING_AT_EDGES },
        }]);
      } else if (model) {
        const point = model.getPositionAt(offset);
        tracked = model.deltaDecorations([], [{
          range: rangeOf(point, point), options: { stickiness: GROWS_ONLY_WHEN_TYPING_BEFORE },
        }]);
      }
      const trackedRange = () => {
        const current = tracked.length > 0 && !model.isDisposed() ? model.getDecorationRange(tracked[0]) : null;
        return current ?? null;
      };
      const followPoint = () => {
        const point = replace ? null : trackedRange();
        if (point) offset = model.getOffsetAt(point.getStartPosition());
      };
      run.untrack = () => {
        followPoint();
        if (tracked.length > 0 && !model.isDisposed()) model.deltaDecorations(tracked, []);
        tracked = [];
      };
      let userMoved = false;
      let ownMove = false;
      const filter = new StreamFilter();
      run.caretWatch = editor.onDidChangeCursorPosition(() => {
        if (!ownMove) userMoved = true;
      });

      // The length of a text once in the document, where each line feed is the document's own
      // line end (a CR LF document holds two characters for it).
      const docLength = (value) => {
        let length = value.length;
        if (model.getEOL() !== '\r\n') return length;
        for (let at = value.indexOf('\n'); at !== -1; at = value.indexOf('\n', at + 1)) length += 1;
        return length;
      };
      const alive = () => !model.isDisposed() && editor.getModel() === model;
      const placeCaret = () => {
        if (!userMoved) editor.setPosition(model.getPositionAt(offset));
      };
      // One edit for the whole text: many edits at one place cost Monaco time in proportion to
      // the document for each of them (a 30,000-line document took 0.4 s for 100 pieces, 2 ms
      // for the same text as one), and the text, the caret and the undo step come out the same.
      const insertAtOffset = (value) => {
        const text = String(value ?? '');
        if (text === '') return;
        followPoint();
        const position = model.getPositionAt(offset);
        const at = rangeOf(position, position);
        ownMove = true;
        try {
          editor.executeEdits('codex', [{ range: at, text, forceMoveMarkers: true }]);
          offset += docLength(text);
          placeCaret();
        } finally {
          ownMove = false;
        }
      };

      run.writer = new FrameBatchedWriter((value) => {
        if (model && alive()) insertAtOffset(value);
      });
      const onStream = (event) => {
        const payload = event?.payload;
        if (run.ended || !payload || payload.runId !== runId || payload.channel !== 'stdout') return;
        const chunk = filter.push(payload.data);
        if (chunk === '' || replace || !model) return;
        if (!alive()) {
          run.writer.drop();
          return;
        }
        run.writer.push(chunk);
      };

      const onComplete = (event) => {
        const payload = event?.payload;
        if (!payload || payload.runId !== runId || run.ended) return;
        const selected = replace ? trackedRange() : null;
        finish();
        if (!payload.ok) {
          fail(String(payload.error ?? ''));
          return;
        }
        if (!model || !alive()) return;
        const answer = finalAnswer(filter.streamed, payload.output);
        ownMove = true;
        try {
          if (replace) {
            const value = answer.trim();
            // Text the user changed inside the selection meanwhile is theirs: the answer then
            // goes in after it instead of over it.
            const intact = selected !== null && model.getValueInRange(selected) === input;
            const end = selected ? selected.getEndPosition() : model.getPositionAt(offset);
            const target = intact ? selected : rangeOf(end, end);
            const start = model.getOffsetAt({
              lineNumber: target.startLineNumber, column: target.startColumn,
            });
            editor.executeEdits('codex', [{ range: target, text: value, forceMoveMarkers: true }]);
            offset = start + docLength(value);
            placeCaret();
          } else if (filter.streamed === '') {
            insertAtOffset(answer.trim());
          } else {
            const tail = answer.slice(answer.length - trailingSpaceLength(answer));
            const from = model.getPositionAt(Math.max(offset - docLength(tail), 0));
            const to = model.getPositionAt(offset);
            // Only the answer's own white space goes: the user may have edited its end meanwhile.
            if (tail !== '' && model.getValueInRange(rangeOf(from, to), LINE_FEEDS) === tail) {
              editor.executeEdits('codex', [{
                range: rangeOf(from, to),
                text: '',
              }]);
              offset = model.getOffsetAt(from);
              placeCaret();
            }
          }
        } finally {
          ownMove = false;
        }
      };

      run.unsubs.push(await this.api.shell.listen('codex-stream', onStream));
      run.unsubs.push(await this.api.shell.listen('codex-complete', onComplete));

      cancel.addEventListener('click', async () => {
        if (run.ended) return;
        run.writer.flush();
        run.ended = true;
        try {
          await this.api.codexCancel(runId);
        } catch {
          // The run may have ended on its own just now.
        }
        finish();
      });

      if (run.ended) return;
      await this.api.codexExecStream(prompt, cwd, runId, undefined, configOverrides(effort));
    } catch (error) {
      console.error('AI action failed:', error);
      if (!run.ended) fail(errorText(error));
    } finally {
      if (run.ended) finish();
    }
  },

  showAiInstructionModal() {
    return new Promise((resolve) => {
      let effort = initialEffort(readStorage(OVERRIDES_KEY));
      const backdrop = el('div', {
        position: 'fixed', inset: '0', background: 'rgba(0,0,0,0.5)', display: 'flex',
        alignItems: 'center', justifyContent: 'center', zIndex: '10000',
      }, { className: 'ai-instruction-backdrop' });
      const panel = el('div', {
        width: 'min(680px, 92vw)', background: 'var(--panel-bg, #1e1e1e)',
        color: 'var(--text, #fff)', borderRadius: '10px', boxShadow: '0 8px 32px rgba(0,0,0,0.5)',
        display: 'flex', flexDirection: 'column', overflow: 'hidden',
      }, { className: 'ai-instruction-panel' });
      const title = el('div', {
        padding: '12px 16px', fontSize: '16px', fontWeight: '600',
        borderBottom: '1px solid rgba(255,255,255,0.06)',
      }, { text: text('codex.titleTransform', 'Codex Transform') });
      const body = el('div', { padding: '14px 16px 4px' });
      const area = el('textarea', {
        width: '100%', minHeight: '160px', maxHeight: '50vh', overflow: 'auto', padding: '10px',
        borderRadius: '6px', border: '1px solid rgba(255,255,255,0.1)', boxSizing: 'border-box',
        background: 'var(--editor-bg, #252526)', color: '#e6db74',
      }, { placeholder: text('codex.instruction.placeholder', 'e.g., Translate to Ukrainian'), className: 'ai-instruction-text' });
      const effortBlock = el('div', { marginTop: '10px' });
      const caption = el('div', { fontSize: '12px', opacity: '0.9', marginBottom: '6px' }, {
        text: text('ai.modal.reasoningEffort', 'Reasoning Effort'),
      });
      const radios = el('div', { display: 'flex', gap: '12px' });
      for (const value of EFFORTS) {
        const label = el('label', { display: 'flex', alignItems: 'center', gap: '6px' });
        const radio = el('input', {}, { type: 'radio', name: 'effort', value });
        radio.checked = value === effort;
        radio.addEventListener('change', () => {
          if (radio.checked) effort = value;
        });
        label.append(radio, el('span', {}, { text: text(`ai.modal.reasoningEffort.${value}`, value) }));
        radios.appendChild(label);
      }
      effortBlock.append(caption, radios);
      body.append(area, effortBlock);

      const footer = el('div', {
        display: 'flex', justifyContent: 'flex-end', alignItems: 'center', gap: '10px',
        padding: '10px 16px 14px',
      });
      const status = el('div', { fontSize: '12px', opacity: '0.85', marginRight: 'auto' });
      const cancel = el('button', {
        padding: '8px 12px', borderRadius: '6px', border: '1px solid rgba(255,255,255,0.12)',
        background: 'transparent', color: 'inherit',
      }, { text: text('button.cancel', 'Cancel'), type: 'button', className: 'ai-instruction-cancel' });
      const runButton = el('button', {
        padding: '8px 12px', borderRadius: '6px', border: '1px solid rgba(0,0,0,0)',
        background: '#3a86ff', color: '#fff',
      }, { text: text('button.run', 'Run'), type: 'button', className: 'ai-instruction-run' });

      const section = this.buildTemplateSection?.(area, () => effort);
      if (section) body.appendChild(section.element);
      footer.append(status);
      if (section) footer.append(section.openButton);
      footer.append(cancel, runButton);
      panel.append(title, body, footer);
      backdrop.appendChild(panel);

      let closed = false;
      const close = (value) => {
        if (closed) return;
        closed = true;
        backdrop.remove();
        resolve(value);
      };
      const run = () => {
        runButton.disabled = true;
        cancel.disabled = true;
        area.disabled = true;
        storeEffort(effort);
        close({ instruction: area.value === '' ? DEFAULT_INSTRUCTION : area.value, effort });
      };
      runButton.addEventListener('click', run);
      cancel.addEventListener('click', () => close(null));
      dismissOnBackdrop(backdrop, () => close(null));
      area.addEventListener('keydown', (event) => {
        if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
          event.preventDefault();
          run();
        } else if (event.key === 'Escape') {
          event.preventDefault();
          close(null);
        }
      });
      document.body.appendChild(backdrop);
      setTimeout(() => area.focus(), 0);
    });
  },
};
