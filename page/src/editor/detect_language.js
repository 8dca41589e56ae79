// The editor language of a tab, chosen from its path.

export const LANGUAGE_BY_KEY = Object.freeze({
  js: 'javascript', jsx: 'javascript', ts: 'typescript', tsx: 'typescript',
  py: 'python', rs: 'rust', go: 'go', java: 'java', cpp: 'cpp', c: 'c', cs: 'csharp',
  php: 'php', rb: 'ruby', swift: 'swift', kt: 'kotlin', scala: 'scala', json: 'json',
  dockerfile: 'dockerfile', ps1: 'powershell',
  xml: 'xml', html: 'html', htm: 'html', css: 'css', scss: 'scss', sass: 'sass', less: 'less',
  md: 'markdown', markdown: 'markdown', yaml: 'yaml', yml: 'yaml', toml: 'toml', ini: 'ini',
  conf: 'ini', sh: 'shell', bash: 'shell', zsh: 'shell', fish: 'shell', sql: 'sql',
});

// The dot is searched in the whole path, not only in the file name, on purpose: a file without
// an extension inside a dotted folder name falls through to plain text.
export function detectLanguage(path) {
  if (!path) return 'plaintext';
  const dot = path.lastIndexOf('.');
  const key = (dot < 0 ? path : path.slice(dot + 1)).toLowerCase();
  return Object.prototype.hasOwnProperty.call(LANGUAGE_BY_KEY, key) ? LANGUAGE_BY_KEY[key] : 'plaintext';
}
