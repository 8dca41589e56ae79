import { test } from 'node:test';
import assert from 'node:assert/strict';
import { THEME_CLASS_ERROR, ThemeManager } from '../src/theme/theme_manager.js';

// Records Monaco's theme calls; refuses a base that is not built in, as the component does.
function fakeMonaco() {
  const log = [];
  return {
    log,
    setTheme: (name) => log.push(['setTheme', name]),
    defineTheme: (name, def) => {
      if (!['vs', 'vs-dark', 'hc-black', 'hc-light'].includes(def?.base)) throw new Error('Illegal theme base!');
      log.push(['defineTheme', name]);
    },
  };
}

function quietly(fn) {
  const original = { warn: console.warn, error: console.error };
  const logged = [];
  console.warn = (...a) => logged.push(['warn', ...a]);
  console.error = (...a) => logged.push(['error', ...a]);
  try {
    return { result: fn(), logged };
  } catch (error) {
    return { error, logged };
  } finally {
    Object.assign(console, original);
  }
}

test('setTheme applies registered themes and refuses unknown ids', () => {
  const monaco = fakeMonaco();
  const themes = new ThemeManager(monaco, undefined);
  assert.equal(themes.currentTheme, 'dark');
  themes.setTheme('light');
  const { logged } = quietly(() => themes.setTheme('solarized'));
  assert.deepEqual(logged, [['warn', "Theme 'solarized' not found"]]);
  assert.equal(themes.currentTheme, 'light');
  assert.deepEqual(monaco.log, [['setTheme', 'vs']]);
  assert.deepEqual(themes.getAvailableThemes().map((t) => t.name), ['Dark', 'Light', 'High Contrast Dark']);
});

test('custom theme files: what is accepted and what is refused', () => {
  const cases = [
    { name: 'light without editor theme', file: { name: 'Paper', isDark: false }, editorTheme: 'vs' },
    { name: 'dark without editor theme', file: { name: 'Night', isDark: true }, editorTheme: 'vs-dark' },
    { name: 'explicit editor theme', file: { name: 'HC', isDark: true, editorTheme: 'hc-black' }, editorTheme: 'hc-black' },
    { name: 'a monaco theme takes the new id', file: { name: 'M', isDark: true, monacoTheme: { base: 'vs-dark', inherit: true, rules: [], colors: {} } }, editorTheme: 'id' },
    { name: 'isDark as text', file: { name: 'X', isDark: 'true' }, error: 'Invalid theme format' },
    { name: 'empty name', file: { name: '', isDark: true }, error: 'Invalid theme format' },
    { name: 'zero name', file: { name: 0, isDark: true }, error: 'Invalid theme format' },
    { name: 'missing isDark', file: { name: 'X' }, error: 'Invalid theme format' },
    { name: 'not an object', file: ['name'], error: 'Invalid theme format' },
    { name: 'null', file: null, error: 'Invalid theme format' },
    { name: 'a base that is not built in', file: { name: 'B', isDark: true, monacoTheme: { base: 'nope' } }, error: 'Illegal theme base!' },
    { name: 'a theme class', file: { name: 'C', isDark: true, cssClassName: 'theme-sepia' }, editorTheme: 'vs-dark', cssClassName: 'theme-sepia' },
    // The class goes on <body>: one of the page's own classes there would hide or restyle it all.
    { name: 'a class that is not a theme\'s', file: { name: 'C', isDark: true, cssClassName: 'modal-overlay' }, error: THEME_CLASS_ERROR },
    { name: 'a theme class with a second class', file: { name: 'C', isDark: true, cssClassName: 'theme-x modal-overlay' }, error: THEME_CLASS_ERROR },
    { name: 'the prefix alone', file: { name: 'C', isDark: true, cssClassName: 'theme-' }, error: THEME_CLASS_ERROR },
    { name: 'the prefix not at the start', file: { name: 'C', isDark: false, cssClassName: 'my-theme-x' }, error: THEME_CLASS_ERROR },
    { name: 'a refused class defines no editor theme', file: { name: 'C', isDark: true, cssClassName: 'hidden', monacoTheme: { base: 'vs-dark', inherit: true, rules: [], colors: {} } }, error: THEME_CLASS_ERROR, defines: 0 },
  ];
  for (const c of cases) {
    const monaco = fakeMonaco();
    const themes = new ThemeManager(monaco, undefined);
    const before = themes.getAvailableThemes().length;
    const { result: id, error, logged } = quietly(() => themes.loadCustomTheme(c.file));
    if (c.error) {
      assert.equal(error?.message, c.error, c.name);
      if (c.defines !== undefined) {
        assert.equal(monaco.log.filter(([call]) => call === 'defineTheme').length, c.defines, `${c.name}: no editor theme`);
      }
      assert.equal(logged[0][1], 'Failed to load custom theme:', c.name);
      assert.equal(themes.getAvailableThemes().length, before, `${c.name}: nothing registered`);
      continue;
    }
    assert.match(id, /^custom-\d+$/, c.name);
    const def = themes.themes.get(id);
    assert.equal(def.editorTheme, c.editorTheme === 'id' ? id : c.editorTheme, c.name);
    assert.equal(def.name, c.file.name, c.name);
    if (c.cssClassName) assert.equal(def.cssClassName, c.cssClassName, c.name);
  }
});
