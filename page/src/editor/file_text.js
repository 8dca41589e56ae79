// What a save writes for an editor's text, so that saving never changes what the user did not:
// the editor's model drops a file's byte-order mark and makes its line ends uniform, and the
// bridge cannot carry a lone UTF-16 surrogate.

export const BOM = '\uFEFF';
const REPLACEMENT = '\uFFFD';
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

/** The text with U+FFFD in place of each lone surrogate, and how many there were. */
export function replaceLoneSurrogates(text) {
  let count = 0;
  const replaced = String(text).replace(LONE_SURROGATE, () => {
    count += 1;
    return REPLACEMENT;
  });
  return { text: replaced, count };
}

/**
 * The file behind one editor, as last read or written: its exact text, the text the editor's
 * model made of it and, when known, the model's alternative version id then (it comes back when
 * undo leads back to that text).
 */
export class FileTextState {
  constructor(diskText, modelText, versionId) {
    this.written(diskText, modelText, versionId);
    // read_file puts U+FFFD where bytes were not UTF-8: writing the text back replaces them.
    this.undecodable = this.diskText.includes(REPLACEMENT);
  }

  /**
   * The text a save writes for the editor's `text`: the file's own text while the editor holds
   * what it was opened with (a byte-order mark and mixed line ends stay), else the editor's text
   * behind the file's byte-order mark, with U+FFFD for each lone surrogate.
   */
  fileText(text) {
    return this.fileTextWithCount(text).text;
  }

  /** As fileText, with the number of lone surrogates replaced. */
  fileTextWithCount(text) {
    const value = String(text ?? '');
    if (value === this.modelText) return { text: this.diskText, count: 0 };
    const withBom = this.bom && !value.startsWith(BOM) ? BOM + value : value;
    return replaceLoneSurrogates(withBom);
  }

  /** The file now holds `diskText`, and the editor held `modelText` when it was written. */
  written(diskText, modelText, versionId) {
    this.diskText = String(diskText ?? '');
    this.modelText = String(modelText ?? '');
    this.versionId = typeof versionId === 'number' ? versionId : undefined;
    this.writes = (this.writes ?? 0) + 1;
    this.bom = this.diskText.startsWith(BOM);
    this.undecodable = false;
  }
}

// Per editor: the file text it was opened with (or last saved as).
const fileTexts = new WeakMap();

/** @returns {FileTextState | undefined} */
export function fileTextOf(editor) {
  return editor && typeof editor === 'object' ? fileTexts.get(editor) : undefined;
}

export function setFileTextOf(editor, state) {
  fileTexts.set(editor, state);
}

/** The text a save of this editor writes. */
export function textToSave(editor) {
  const text = editor.getValue();
  return fileTextOf(editor)?.fileText(text) ?? replaceLoneSurrogates(text).text;
}
