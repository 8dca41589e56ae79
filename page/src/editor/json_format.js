// Re-indents JSON text without parsing values, so numbers, duplicate keys and escapes stay exactly
// as written. Text that is not balanced JSON structure is returned unchanged (null).

/**
 * @param {string} text
 * @param {string} indentUnit e.g. "  " or "\t"
 * @returns {string|null} the formatted text, or null when the text cannot be formatted
 */
export function formatJson(text, indentUnit = '  ') {
  let out = '';
  let depth = 0;
  const stack = [];
  let i = 0;
  const newline = () => `\n${indentUnit.repeat(depth)}`;
  while (i < text.length) {
    const ch = text[i];
    if (ch === '"') {
      let j = i + 1;
      while (j < text.length && text[j] !== '"') {
        if (text[j] === '\\') j += 1;
        if (text[j] === '\n') return null;
        j += 1;
      }
      if (j >= text.length) return null;
      out += text.slice(i, j + 1);
      i = j + 1;
      continue;
    }
    if (ch === ' ' || ch === '\t' || ch === '\n' || ch === '\r') {
      i += 1;
      continue;
    }
    if (ch === '{' || ch === '[') {
      const close = ch === '{' ? '}' : ']';
      stack.push(close);
      // An empty object or list stays on one line.
      let k = i + 1;
      while (k < text.length && /\s/.test(text[k])) k += 1;
      if (text[k] === close) {
        stack.pop();
        out += ch + close;
        i = k + 1;
        continue;
      }
      depth += 1;
      out += ch + newline();
      i += 1;
      continue;
    }
    if (ch === '}' || ch === ']') {
      if (stack.pop() !== ch) return null;
      depth -= 1;
      out += newline() + ch;
      i += 1;
      continue;
    }
    if (ch === ',') {
      if (stack.length === 0) return null;
      out += `,${newline()}`;
      i += 1;
      continue;
    }
    if (ch === ':') {
      out += ': ';
      i += 1;
      continue;
    }
    if (ch === '/') return null; // comments are not JSON; leave such text alone
    let j = i;
    while (j < text.length && !/[\s{}[\],:"/]/.test(text[j])) j += 1;
    out += text.slice(i, j);
    i = j;
  }
  if (stack.length !== 0) return null;
  return text.endsWith('\n') ? `${out}\n` : out;
}
