// Interface languages: the registry, the choice at start, lookups with named placeholders,
// and filling the marked elements of the document.

export const LANGUAGES = Object.freeze(['en', 'uk', 'es', 'fr', 'ja', 'de']);
const LOCALE_KEY = 'vellumax.locale';
// Order matters: the first code the browser's language begins with wins.
const BROWSER_MATCH_ORDER = ['uk', 'es', 'fr', 'ja', 'de', 'en'];

const registry = new Map(LANGUAGES.map((code) => [code, {}]));
let currentLanguage = 'en';

// Storage, document and browser language are looked up when used, so that plain Node tests can
// provide their own.
const environment = {
  storage: () => globalThis.localStorage,
  document: () => globalThis.document,
  browserLanguage: () => globalThis.navigator?.language,
};

export function setI18nEnvironment(overrides) {
  Object.assign(environment, overrides);
}

export function registerTranslations(language, table) {
  registry.set(language, table);
}

export function getCurrentLanguage() {
  return currentLanguage;
}

export function chooseLocale(stored, browserLanguage) {
  if (typeof stored === 'string' && LANGUAGES.includes(stored)) return stored;
  const browser = (browserLanguage || 'en').toLowerCase();
  return BROWSER_MATCH_ORDER.find((code) => browser.startsWith(code)) ?? 'en';
}

export function initLocale() {
  const storage = environment.storage();
  let stored = null;
  try {
    stored = storage?.getItem(LOCALE_KEY) ?? null;
  } catch {
    stored = null;
  }
  switchLocale(chooseLocale(stored, environment.browserLanguage()));
}

export function switchLocale(language) {
  currentLanguage = language;
  try {
    environment.storage()?.setItem(LOCALE_KEY, language);
  } catch (error) {
    // The language still switches; it is only not remembered.
    console.warn('Failed to store the language:', error);
  }
  const doc = environment.document();
  if (doc?.documentElement) doc.documentElement.setAttribute('lang', language);
  applyTranslations();
}

function fill(text, values) {
  if (!values) return text;
  let out = text;
  for (const [name, value] of Object.entries(values)) {
    // split/join: the value is inserted literally ("$&" and the like mean nothing here).
    out = out.split(`{${name}}`).join(String(value));
  }
  return out;
}

export function hasTranslation(key) {
  const table = registry.get(currentLanguage) ?? {};
  return Object.prototype.hasOwnProperty.call(table, key);
}

export function translate(key, values) {
  const table = registry.get(currentLanguage) ?? {};
  const text = Object.prototype.hasOwnProperty.call(table, key) ? table[key] : key;
  return fill(text, values);
}

/** The key's text, or the given built-in default when the current table lacks the key. */
export function translateOr(key, defaultText, values) {
  return fill(hasTranslation(key) ? translate(key) : defaultText, values);
}

export function parseAttrSpec(spec) {
  const pairs = [];
  for (const rawPiece of String(spec).split(';')) {
    const piece = rawPiece.trim();
    if (!piece) continue;
    const parts = piece.split(':');
    const attr = (parts[0] ?? '').trim();
    const key = (parts[1] ?? '').trim();
    if (attr && key) pairs.push([attr, key]);
  }
  return pairs;
}

export function applyTranslations(root) {
  const doc = environment.document();
  const scope = root ?? doc;
  if (!scope?.querySelectorAll) return;
  for (const el of scope.querySelectorAll('[data-i18n]')) {
    const key = el.getAttribute('data-i18n');
    if (!key) continue;
    // An element may carry its built-in default for languages whose table lacks the key.
    const fallback = el.getAttribute('data-i18n-default');
    el.textContent = fallback !== null ? translateOr(key, fallback) : translate(key);
  }
  for (const el of scope.querySelectorAll('[data-i18n-attr]')) {
    for (const [attr, key] of parseAttrSpec(el.getAttribute('data-i18n-attr'))) {
      el.setAttribute(attr, translate(key));
    }
  }
  const titleEl = doc?.querySelector?.('title');
  const titleKey = titleEl?.getAttribute('data-i18n');
  if (titleKey) doc.title = translate(titleKey);
}
