// Helpers shared by the page's end-to-end tests.

/** Records console errors and warnings, uncaught errors and rejections from now on. */
export async function recordConsole(app) {
  await app.executeSync(`
    if (window.__pageLog) return;
    window.__pageLog = [];
    for (const level of ['error', 'warn']) {
      const original = console[level].bind(console);
      console[level] = (...args) => { window.__pageLog.push(level + ': ' + args.map(String).join(' ')); original(...args); };
    }
    window.addEventListener('error', (e) => window.__pageLog.push('uncaught: ' + e.message));
    window.addEventListener('unhandledrejection', (e) => window.__pageLog.push('rejection: ' + e.reason));
  `);
}

export function pageLog(app) {
  return app.executeSync('return window.__pageLog || []');
}

/**
 * Keeps every command the page sends, with its arguments. The shell's bridge object is frozen, so
 * the wrap sits where the page's BackendApi hands calls to the shell's page-side module.
 */
export async function recordInvokes(app) {
  await app.executeSync(`
    if (window.__invokes) return;
    window.__invokes = [];
    const api = window.appController.api;
    const shell = api.shell;
    api.shell = {
      ...shell,
      invoke: (cmd, args) => {
        window.__invokes.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) });
        return shell.invoke(cmd, args);
      },
    };
  `);
}

export function invokes(app, cmd) {
  return app.executeSync('return (window.__invokes || []).filter((c) => c.cmd === arguments[0])', [cmd]);
}

/** Opens `path` in a tab through the controller and waits until its editor (or image) is shown. */
export async function openPath(app, path, name) {
  await app.evaluate('await window.appController.openFileByPath(arguments[0], arguments[1]);', [path, name]);
}

/** The active tab as plain data: id, name, label text, dirty flag, editor text and language. */
export function activeTab(app) {
  return app.executeSync(`
    const tab = window.tabStore.getActiveTab();
    if (!tab) return null;
    const el = document.querySelector('.tab.active .tab-label');
    return {
      id: tab.id, name: tab.name, path: tab.path, isDirty: tab.isDirty,
      label: el ? el.textContent : null,
      text: tab.editor ? tab.editor.getValue() : null,
      language: tab.editor ? tab.editor.getModel().getLanguageId() : null,
    };
  `);
}

/**
 * Ends the application and removes its folders. A web process that is still writing its cache
 * can make the folder removal fail with ENOTEMPTY; that leaves a temporary folder behind and says
 * nothing about the page, so it is not a test failure.
 */
export async function disposeApp(app) {
  try {
    await app?.dispose();
  } catch (error) {
    if (error?.code !== 'ENOTEMPTY') throw error;
  }
}
