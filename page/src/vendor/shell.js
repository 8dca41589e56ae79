// The page's side of the desktop shell: calls into the back end, event subscriptions, the native
// file dialogs and URLs for local image files. It wraps `window.vellumaxShell`, which the shell
// installs before any page script runs, so this module itself holds no state.

/** The scheme that serves local image files to the page (read-only, images only). */
export const FILE_URL_PREFIX = 'vellumax-file://localhost';

function bridge() {
  const shell = globalThis.vellumaxShell;
  if (!shell || typeof shell.invoke !== 'function') {
    throw new Error('The desktop shell is not available');
  }
  return shell;
}

/**
 * Calls a back-end command. Keys whose value is undefined are not sent.
 * @param {string} cmd
 * @param {object} [args]
 * @returns {Promise<any>} the command's JSON reply; rejects with its error text
 */
export function invoke(cmd, args = {}) {
  try {
    const sent = {};
    for (const [key, value] of Object.entries(args ?? {})) {
      if (value !== undefined) sent[key] = value;
    }
    return bridge().invoke(cmd, sent);
  } catch (error) {
    return Promise.reject(error);
  }
}

/**
 * @typedef {{ event: string, payload: any }} ShellEvent
 * Subscribes `handler` to the named event. Completes once the subscription stands, with an
 * operation that stops the handler and ends the subscription in the shell.
 * @param {string} event
 * @param {(event: ShellEvent) => void} handler
 * @returns {Promise<() => Promise<void>>}
 */
export function listen(event, handler) {
  try {
    return bridge().listen(event, handler);
  } catch (error) {
    return Promise.reject(error);
  }
}

/**
 * The native open dialog.
 * @param {{ multiple?: boolean, directory?: boolean, defaultPath?: string, title?: string,
 *           filters?: { name: string, extensions: string[] }[] }} [options]
 * @returns {Promise<string|string[]|null>} the chosen path (a list when `multiple`), or null
 */
export function openDialog(options = {}) {
  return invoke('plugin:dialog|open', { options });
}

/**
 * The native confirmation box.
 * @param {string} message
 * @param {{ okDefault?: boolean }} [options] okDefault: Enter answers OK
 * @returns {Promise<boolean|null>} true for OK, false for Cancel, null when dismissed (Escape,
 *   the box closed)
 */
export function confirmDialog(message, { okDefault = false } = {}) {
  return invoke('plugin:dialog|confirm', { message: String(message), okDefault }).then((answer) =>
    typeof answer === 'boolean' ? answer : null,
  );
}

/**
 * The native save dialog.
 * @param {{ defaultPath?: string, title?: string,
 *           filters?: { name: string, extensions: string[] }[] }} [options]
 * @returns {Promise<string|null>} the chosen path, or null when cancelled
 */
export function saveDialog(options = {}) {
  return invoke('plugin:dialog|save', { options });
}

/**
 * The URL under which the shell serves the local image file at `path`.
 * @param {string} path an absolute path
 * @returns {string}
 */
export function convertFileSrc(path) {
  const text = String(path);
  const absolute = text.startsWith('/') ? text : `/${text}`;
  return FILE_URL_PREFIX + absolute.split('/').map(encodeURIComponent).join('/');
}
