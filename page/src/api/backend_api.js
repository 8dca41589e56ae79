// The page's one way to reach the back end. The shell functions are injected so that
// this module also loads in plain Node (tests pass fakes).

/**
 * @typedef {{ invoke: (cmd: string, args?: object) => Promise<any>,
 *             openDialog: (options: object) => Promise<string|string[]|null>,
 *             saveDialog: (options: object) => Promise<string|null> }} ShellFunctions
 */

export const DEFAULT_FILTERS = Object.freeze([
  Object.freeze({ name: 'All Files', extensions: Object.freeze(['*']) }),
  Object.freeze({ name: 'Text Files', extensions: Object.freeze(['txt', 'md', 'json', 'ts', 'js', 'py', 'rs']) }),
]);

// Keys whose value is absent are not sent at all.
function compact(args) {
  const out = {};
  for (const [key, value] of Object.entries(args)) {
    if (value !== undefined && value !== null) out[key] = value;
  }
  return out;
}

export class BackendApi {
  /** @param {ShellFunctions} shell */
  constructor(shell) {
    this.shell = shell;
  }

  call(cmd, args = {}) {
    return this.shell.invoke(cmd, compact(args));
  }

  readFile(path) { return this.call('read_file', { path }); }
  writeFile(path, content) { return this.call('write_file', { path, content }); }
  readDir(path) { return this.call('read_dir', { path }); }
  createNewFile() { return this.call('create_new_file'); }
  removeFile(path) { return this.call('remove_file', { path }); }
  clearDir(path) { return this.call('clear_dir', { path }); }
  quitApp() { return this.call('quit_app'); }
  getDraftsDir() { return this.call('drafts_dir'); }

  codexExecStream(prompt, cwd, runId, model, config) {
    return this.call('codex_exec_stream', { prompt, cwd, runId, model, config });
  }
  claudeExecStream(prompt, cwd, runId, model, config) {
    return this.call('claude_exec_stream', { prompt, cwd, runId, model, config });
  }
  codexLoginStream(runId) { return this.call('codex_login_stream', { runId }); }
  claudeLoginStream(runId) { return this.call('claude_login_stream', { runId }); }
  codexCancel(runId) { return this.call('codex_cancel', { runId }); }
  claudeCancel(runId) { return this.call('claude_cancel', { runId }); }
  getCodexConfigPath() { return this.call('codex_config_path'); }
  setCodexConfig(key, value) { return this.call('codex_config_set', { key, value }); }
  rebuildMenu(labels) { return this.call('rebuild_menu', { labels }); }

  openFileDialog(filters) {
    return this.shell.openDialog({
      multiple: false,
      directory: false,
      filters: filters ?? DEFAULT_FILTERS.map((f) => ({ name: f.name, extensions: [...f.extensions] })),
    });
  }

  openFolderDialog() {
    return this.shell.openDialog({ multiple: false, directory: true });
  }

  saveFileDialog(defaultPath) {
    return this.shell.saveDialog({ defaultPath });
  }
}
