// Whole-text work on an editor's text in slices, so that a large document never holds the page's
// main thread: the changed state decided without reading the text where cheap facts decide it,
// the exact comparison and the draft's JSON built from the model's snapshot a slice at a time.
import { BOM, replaceLoneSurrogates } from './file_text.js';

/** Documents up to this many UTF-16 units are compared whole at each change. */
export const WHOLE_TEXT_LIMIT = 1 << 20;

// Work done in one task before the page gets its turn again, in pieces of at most this many
// UTF-16 units.
const SLICE_BUDGET_MS = 8;
const SLICE_LENGTH = 1 << 16;
// A draft record is handed over in blocks of about this many units.
const BLOCK_LENGTH = 1 << 18;

/**
 * Lone surrogates replaced across a text given in pieces: a high surrogate at the end of a
 * piece waits for the next one, so a pair split between pieces stays a pair.
 */
export class SurrogateMender {
  constructor() {
    this.held = '';
  }

  /** The mended text of everything given so far that can be decided. */
  push(piece) {
    let text = this.held + String(piece);
    this.held = '';
    const last = text.charCodeAt(text.length - 1);
    if (last >= 0xd800 && last <= 0xdbff) {
      this.held = text.slice(-1);
      text = text.slice(0, -1);
    }
    return text === '' ? '' : replaceLoneSurrogates(text).text;
  }

  /** What is left once the text has ended. */
  finish() {
    const text = this.held;
    this.held = '';
    return text === '' ? '' : replaceLoneSurrogates(text).text;
  }
}

/**
 * Whether pieces given one after another spell `target` from `offset` on, without building
 * their text.
 */
export class TextMatcher {
  constructor(target, offset = 0) {
    this.target = target;
    this.position = offset;
    this.matching = offset <= target.length;
  }

  push(piece) {
    if (!this.matching || piece === '') return;
    if (this.position + piece.length > this.target.length || !this.target.startsWith(piece, this.position)) {
      this.matching = false;
      return;
    }
    this.position += piece.length;
  }

  /** True when the pieces spelled the whole rest of the target. */
  finish() {
    return this.matching && this.position === this.target.length;
  }
}

/**
 * The draft record's JSON in blocks (their concatenation is exactly what formatDraftRecord
 * writes for the same fields): a head up to the content's opening quote, the content's escaped
 * pieces, a tail from its closing quote, gathered into blocks of about BLOCK_LENGTH units, so no
 * one task copies the whole record. Pieces must hold no lone surrogate and split no pair, so
 * each escapes as it would inside the whole text.
 */
export class DraftJsonParts {
  constructor({ id, name, path, ts }) {
    const head = JSON.stringify({
      id: String(id),
      name: String(name ?? ''),
      path: String(path ?? ''),
      content: '',
    });
    this.blocks = [];
    this.open = [head.slice(0, -2)];
    this.openLength = this.open[0].length;
    this.tail = `",${JSON.stringify({ ts: Number(ts) }).slice(1)}`;
  }

  push(piece) {
    if (piece === '') return;
    const escaped = JSON.stringify(piece).slice(1, -1);
    this.open.push(escaped);
    this.openLength += escaped.length;
    if (this.openLength >= BLOCK_LENGTH) this.close();
  }

  close() {
    this.blocks.push(this.open.join(''));
    this.open = [];
    this.openLength = 0;
  }

  /** The record's blocks, one or more. */
  finish() {
    this.open.push(this.tail);
    this.close();
    return this.blocks;
  }
}

/**
 * The changed state when cheap facts decide it, else null. The text a save writes is the file's
 * own text while the model holds what it held when that text was read or written (surely so at
 * that version; maybe so at another version of the same length); else it is the model's text,
 * one unit longer behind a byte-order mark it lacks, so a length unlike the saved text's is
 * changed.
 * @param {{ versionId: number, length: number, firstUnit: string }} model
 * @param {import('./file_text.js').FileTextState | undefined} state
 * @param {string} original the tab's saved text
 */
export function quickChanged(model, state, original) {
  if (!state || typeof state.versionId !== 'number') return null;
  if (model.versionId === state.versionId) return state.diskText !== original;
  if (model.length === state.modelText.length) return null;
  const saveLength = model.length + (state.bom && model.firstUnit !== BOM ? 1 : 0);
  return saveLength !== original.length ? true : null;
}

/** The facts quickChanged needs from a Monaco model, each read without the whole text. */
export function modelFacts(model) {
  return {
    versionId: model.getAlternativeVersionId(),
    length: model.getValueLength(),
    firstUnit: model.getValueInRange({
      startLineNumber: 1,
      startColumn: 1,
      endLineNumber: 1,
      endColumn: 2,
    }),
  };
}

/** Whether the editor's model can be read in slices and versioned (a Monaco model can). */
export function sliceableModel(editor) {
  const model = editor?.getModel?.();
  const methods = [
    'getAlternativeVersionId',
    'getVersionId',
    'getValueLength',
    'getValueInRange',
    'getPositionAt',
    'getOffsetAt',
    'validateRange',
  ];
  return model && methods.every((name) => typeof model[name] === 'function') ? model : null;
}

function nextTask() {
  return new Promise((resolve) => {
    if (typeof MessageChannel === 'function') {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        resolve();
      };
      channel.port2.postMessage(null);
    } else {
      setTimeout(resolve, 0);
    }
  });
}

/**
 * Feeds the model's text (without a byte-order mark) to `consume` slice by slice, handing the
 * page its turn between slices. Resolves false, having stopped, when the text changes meanwhile
 * (the change brings its own pause and its own reading).
 */
export async function readInSlices(
  model,
  consume,
  { budgetMs = SLICE_BUDGET_MS, sliceLength = SLICE_LENGTH } = {},
) {
  const versionId = model.getVersionId();
  const length = model.getValueLength();
  // Two units at least: a slice end inside a CR LF falls back one.
  const step = Math.max(2, sliceLength);
  let done = 0;
  let started = Date.now();
  while (done < length) {
    const from = model.getPositionAt(done);
    const to = model.getPositionAt(Math.min(done + step, length));
    // The model widens a range whose end or start falls inside a pair, so each slice gives only
    // what follows the units already given.
    const range = model.validateRange({
      startLineNumber: from.lineNumber,
      startColumn: from.column,
      endLineNumber: to.lineNumber,
      endColumn: to.column,
    });
    const start = model.getOffsetAt({ lineNumber: range.startLineNumber, column: range.startColumn });
    const end = model.getOffsetAt({ lineNumber: range.endLineNumber, column: range.endColumn });
    if (end <= done || start > done) throw new Error('The text could not be read in slices');
    consume(model.getValueInRange(range).slice(done - start));
    done = end;
    if (done < length && Date.now() - started >= budgetMs) {
      await nextTask();
      started = Date.now();
      if (model.isDisposed?.() || model.getVersionId() !== versionId) return false;
    }
  }
  return true;
}

/**
 * Whether the text a save writes for the model's text differs from `original`, decided from
 * the model's text in slices; null when the text changed meanwhile. Mirrors
 * FileTextState.fileText.
 */
export async function changedInSlices(model, state, original, options) {
  const asOpened = new TextMatcher(state.modelText);
  const mender = new SurrogateMender();
  let saved = null;
  let first = true;
  const whole = await readInSlices(
    model,
    (piece) => {
      asOpened.push(piece);
      if (first && piece !== '') {
        first = false;
        const prefix = state.bom && !piece.startsWith(BOM) ? BOM : '';
        saved = new TextMatcher(original, prefix.length);
        if (prefix !== '' && !original.startsWith(prefix)) saved.matching = false;
      }
      saved?.push(mender.push(piece));
    },
    options,
  );
  if (!whole) return null;
  if (asOpened.finish()) return state.diskText !== original;
  if (saved === null) {
    // The model is empty: the save writes the byte-order mark alone, or nothing.
    return (state.bom ? BOM : '') !== original;
  }
  saved.push(mender.finish());
  return !saved.finish();
}

/**
 * The draft record of the model's text (lone surrogates as U+FFFD), built in slices: its text,
 * or for a large text its blocks in order (write_file takes them as they are); null when the
 * text changed meanwhile.
 */
export async function draftRecordInSlices(model, fields, options) {
  const json = new DraftJsonParts(fields);
  const mender = new SurrogateMender();
  if (!(await readInSlices(model, (piece) => json.push(mender.push(piece)), options))) return null;
  json.push(mender.finish());
  const blocks = json.finish();
  return blocks.length === 1 ? blocks[0] : blocks;
}
