/**
 * @typedef {object} ThemeDefinition
 * @property {string} name
 * @property {boolean} isDark
 * @property {string} editorTheme   Monaco theme name
 * @property {string} [cssClassName]
 */

/** The refusal of a custom theme whose body class is not a theme's. */
export const THEME_CLASS_ERROR = 'Invalid theme format: cssClassName must be one class name beginning with "theme-"';

/** Whether `name` can be a theme's class on <body>: one class name that begins "theme-". */
export function isThemeClassName(name) {
  return typeof name === 'string' && /^theme-\S+$/.test(name);
}

function isFalsyName(name) {
  return name === undefined || name === null || name === '' || name === 0 || name === false;
}

/**
 * Registry of themes; applies the editor half (Monaco's global theme) and the body class.
 * @param {{ setTheme: (name: string) => void, defineTheme: (name: string, def: object) => void }} monacoEditor
 */
export class ThemeManager {
  constructor(monacoEditor, doc = globalThis.document) {
    this.monacoEditor = monacoEditor;
    this.doc = doc;
    this.themes = new Map([
      ['dark', { name: 'Dark', isDark: true, editorTheme: 'vs-dark', cssClassName: 'theme-dark' }],
      ['light', { name: 'Light', isDark: false, editorTheme: 'vs', cssClassName: 'theme-light' }],
      ['hc-dark', { name: 'High Contrast Dark', isDark: true, editorTheme: 'hc-black', cssClassName: 'theme-hc-dark' }],
    ]);
    this.currentTheme = 'dark';
  }

  setTheme(id) {
    const definition = this.themes.get(id);
    if (!definition) {
      console.warn(`Theme '${id}' not found`);
      return;
    }
    this.currentTheme = id;
    this.applyTheme(definition);
  }

  applyTheme(definition) {
    this.monacoEditor.setTheme(definition.editorTheme);
    const body = this.doc?.body;
    if (body) {
      for (const cls of [...body.classList]) {
        if (cls.startsWith('theme-')) body.classList.remove(cls);
      }
      // classList.add refuses white space, so an outside class name cannot add several classes.
      if (definition.cssClassName) body.classList.add(definition.cssClassName);
    }
    this.updateMetaThemeColor(definition.isDark);
  }

  updateMetaThemeColor(isDark) {
    const doc = this.doc;
    if (!doc?.head) return;
    let meta = doc.querySelector('meta[name="theme-color"]');
    if (!meta) {
      meta = doc.createElement('meta');
      meta.setAttribute('name', 'theme-color');
      doc.head.appendChild(meta);
    }
    meta.setAttribute('content', isDark ? '#1e1e1e' : '#ffffff');
  }

  registerTheme(id, definition) {
    this.themes.set(id, definition);
  }

  loadCustomTheme(file) {
    try {
      const id = `custom-${Date.now()}`;
      if (file === null || typeof file !== 'object' || Array.isArray(file)) {
        throw new Error('Invalid theme format');
      }
      if (isFalsyName(file.name) || typeof file.isDark !== 'boolean') {
        throw new Error('Invalid theme format');
      }
      const definition = {
        name: file.name,
        isDark: file.isDark,
        editorTheme: file.editorTheme || (file.isDark ? 'vs-dark' : 'vs'),
      };
      if (file.cssClassName) {
        // The class goes on <body>: any other name could hide or restyle the whole page, and a
        // theme change removes only the classes of themes.
        const cssClassName = String(file.cssClassName);
        if (!isThemeClassName(cssClassName)) throw new Error(THEME_CLASS_ERROR);
        definition.cssClassName = cssClassName;
      }
      if (file.monacoTheme !== undefined) {
        this.monacoEditor.defineTheme(id, file.monacoTheme);
        definition.editorTheme = id;
      }
      this.registerTheme(id, definition);
      return id;
    } catch (error) {
      console.error('Failed to load custom theme:', error);
      throw error;
    }
  }

  getCurrentTheme() {
    return this.themes.get(this.currentTheme);
  }

  getAvailableThemes() {
    return [...this.themes.values()];
  }

  getSystemTheme() {
    return globalThis.matchMedia?.('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
  }

  onSystemThemeChange(handler) {
    const query = globalThis.matchMedia?.('(prefers-color-scheme: dark)');
    if (!query) return () => {};
    const listener = (event) => handler(event.matches ? 'dark' : 'light');
    query.addEventListener('change', listener);
    return () => query.removeEventListener('change', listener);
  }

  enableAutoTheme() {
    this.setTheme(this.getSystemTheme());
    return this.onSystemThemeChange((theme) => this.setTheme(theme));
  }
}
