// The AI transform's text handling, free of the DOM and of Monaco so that it runs in plain Node.

export const PIECE_SIZE = 24;
export const ECHO_TAIL = 512;
export const DEFAULT_INSTRUCTION = 'Translate to Ukrainian';
export const DEFAULT_EFFORT = 'minimal';
export const EFFORTS = Object.freeze(['minimal', 'low', 'medium', 'high']);
export const OVERRIDES_KEY = 'vellumax.aiOverrides';
export const TEMPLATES_KEY = 'vellumax.aiTemplates';
export const FAILURE_ALERT =
  'AI failed to run. Please ensure the Codex CLI is installed and available in PATH.';

/** Time in base 36, "-", up to six base-36 characters of a random fraction. */
export function makeRunId(now = Date.now(), random = Math.random()) {
  return `${now.toString(36)}-${random.toString(36).substring(2, 8)}`;
}

export function buildPrompt(instruction, input) {
  return `${instruction}\n\n--- INPUT START ---\n${input}\n--- INPUT END ---\n\nReturn only the transformed text.`;
}

/** The folder of a tab's path joined with "/", or undefined for an untitled tab. */
export function cwdForPath(path) {
  if (!path) return undefined;
  const parts = String(path).split(/[/\\]/);
  parts.pop();
  return parts.join('/');
}

export function normalizeLineEnds(text) {
  const value = String(text);
  return value.includes('\r') ? value.replace(/\r\n?/g, '\n') : value;
}

const NOISE_LINES = [
  /^```/,
  /^[-=_]{3,}\s*$/,
  /^---\s*INPUT\s+START\s*---/i,
  /^---\s*INPUT\s+END\s*---/i,
  /^Return only the transformed text\.?$/i,
  /^User instructions\s*:/i,
  /^(?:[-=_]{3,}\s*)?(workdir|provider|approval|sandbox|reasoning(\s+effort|\s+summaries)?|usage|model|tokens?|runId)\s*[:=]/i,
  /^\[[0-9]{4}-[0-9]{2}-[0-9]{2}[^\]]*\]/,
  /^codex\s*$/i,
];

// Every noise pattern in one, after the line's leading white space: a streamed answer is tested
// line by line, one event each, so this runs once per line the tool prints. The patterns without
// the i flag have no letters, so one flag serves all.
const NOISE_LINE = new RegExp(`^\\s*(?:${NOISE_LINES.map((re) => `(?:${re.source.slice(1)})`).join('|')})`, 'i');

/** Drops the tool's noise lines (fences, separators, prompt markers, header fields, logs). */
export function sanitizeAiChunk(text) {
  let cleaned = normalizeLineEnds(text ?? '');
  // eslint-disable-next-line no-control-regex
  if (cleaned.includes('\x1b')) cleaned = cleaned.replace(/\x1b\[[0-9;]*m/g, '');
  const lines = cleaned.split('\n');
  // An empty line never matches a noise pattern, so a final line feed survives.
  const kept = lines.filter((line) => !NOISE_LINE.test(line));
  if (kept.length === lines.length) return cleaned;
  const joined = kept.join('\n');
  // Noise with only line feeds left gives nothing; a blank line of the answer itself stays.
  return /^\n*$/.test(joined) ? '' : joined;
}

/** Pieces of at most `size` characters, cut after white space where that keeps half a piece. */
export function chunkForInsert(text, size = PIECE_SIZE) {
  const pieces = [];
  const str = String(text ?? '');
  const half = Math.floor(size / 2);
  let p = 0;
  while (p < str.length) {
    let end = Math.min(p + size, str.length);
    for (let i = end - 1; i >= p + half; i -= 1) {
      if (/\s/.test(str[i])) {
        end = i + 1;
        break;
      }
    }
    pieces.push(str.slice(p, end));
    p = end;
  }
  return pieces;
}

/**
 * Turns the tool's stream into answer text: skips the echo of the prompt up to the end-of-input
 * marker, drops noise lines and leading white space of the answer. `push` returns the chunk to
 * take into the answer, or '' when there is none.
 */
export class StreamFilter {
  constructor() {
    this.pending = '';
    this.markerSeen = false;
    this.started = false;
    this.streamed = '';
  }

  push(data) {
    if (!data) return '';
    this.pending += normalizeLineEnds(data);
    if (!this.markerSeen) {
      const match = /---\s*INPUT\s+END\s*---/i.exec(this.pending);
      if (!match) {
        this.pending = this.pending.slice(-ECHO_TAIL);
        return '';
      }
      this.pending = this.pending
        .slice(match.index + match[0].length)
        .replace(/^\s*Return only the transformed text\.?\s*/i, '')
        .replace(/^\[[^\]]+\].*\n?/, '')
        .replace(/^\s*codex\s*\n?/i, '');
      this.markerSeen = true;
    }
    if (this.pending === '') return '';
    let chunk = sanitizeAiChunk(this.pending);
    this.pending = '';
    if (chunk === '') return '';
    if (!this.started) {
      chunk = chunk.replace(/^\s+/, '');
      if (chunk === '') return '';
    }
    this.streamed += chunk;
    this.started = true;
    return chunk;
  }
}

/** The answer at completion: the streamed text, or the cleaned whole output when none streamed. */
export function finalAnswer(streamed, output) {
  const answer = streamed !== '' ? streamed : sanitizeAiChunk(output ?? '');
  return normalizeLineEnds(answer);
}

/** The length of the white space that ends `text`. */
export function trailingSpaceLength(text) {
  // From the end: a pattern anchored at the end is tried from every place of a long answer.
  let n = 0;
  while (n < text.length && WHITE_SPACE.test(text[text.length - 1 - n])) n += 1;
  return n;
}

const WHITE_SPACE = /^\s$/;

export function configOverrides(effort) {
  return effort ? { model_reasoning_effort: effort } : {};
}

/** The stored overrides object's `effort`, unexamined; undefined when absent or unreadable. */
export function storedEffortRaw(storedText) {
  if (storedText === null || storedText === undefined) return undefined;
  try {
    const value = JSON.parse(storedText);
    return value !== null && typeof value === 'object' ? value.effort : undefined;
  } catch {
    return undefined;
  }
}

/** The effort a modal starts on: the stored one when valid, else the default. */
export function initialEffort(storedText) {
  const effort = storedEffortRaw(storedText);
  return typeof effort === 'string' && EFFORTS.includes(effort) ? effort : DEFAULT_EFFORT;
}

/** The stored overrides text with `effort` set, other fields kept. Throws when it is no object. */
export function withEffort(storedText, effort) {
  const base = storedText === null || storedText === undefined ? {} : JSON.parse(storedText);
  if (base === null || typeof base !== 'object' || Array.isArray(base)) {
    throw new Error('The stored AI preferences are not an object');
  }
  base.effort = effort;
  return JSON.stringify(base);
}

export function parseTemplateList(text) {
  if (text === null || text === undefined) return [];
  try {
    const value = JSON.parse(text);
    return Array.isArray(value) ? value : [];
  } catch {
    return [];
  }
}

export function templatesFilePath(configPath) {
  return `${String(configPath).replace(/[/\\][^/\\]*$/, '')}/ai_templates.json`;
}

/** Copies each template into the stored shape: id, trimmed name, instruction, effort when set. */
export function normalizeTemplates(list, newId = () => makeRunId()) {
  return (Array.isArray(list) ? list : []).map((item) => {
    const source = item ?? {};
    const template = {
      id: source.id ? source.id : newId(),
      name: String(source.name ?? '').trim(),
      instruction: String(source.instruction ?? ''),
    };
    if (source.effort) template.effort = source.effort;
    return template;
  });
}

export function copyTemplates(list) {
  return list.map((t) => ({ ...t }));
}
