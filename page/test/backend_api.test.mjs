import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BackendApi } from '../src/api/backend_api.js';

function recordingApi(reply = null) {
  const calls = [];
  const shell = {
    invoke: async (cmd, args) => { calls.push({ kind: 'invoke', cmd, args }); return reply; },
    openDialog: async (options) => { calls.push({ kind: 'open', options }); return '/picked'; },
    saveDialog: async (options) => { calls.push({ kind: 'save', options }); return null; },
  };
  return { api: new BackendApi(shell), calls };
}

test('each method sends its command with exactly its argument keys', async () => {
  const cases = [
    { name: 'readFile', run: (a) => a.readFile('/f'), cmd: 'read_file', args: { path: '/f' } },
    { name: 'writeFile', run: (a) => a.writeFile('/f', ''), cmd: 'write_file', args: { path: '/f', content: '' } },
    { name: 'readDir', run: (a) => a.readDir('/d'), cmd: 'read_dir', args: { path: '/d' } },
    { name: 'createNewFile', run: (a) => a.createNewFile(), cmd: 'create_new_file', args: {} },
    { name: 'removeFile', run: (a) => a.removeFile('/f'), cmd: 'remove_file', args: { path: '/f' } },
    { name: 'clearDir', run: (a) => a.clearDir('/d'), cmd: 'clear_dir', args: { path: '/d' } },
    { name: 'quitApp', run: (a) => a.quitApp(), cmd: 'quit_app', args: {} },
    { name: 'getDraftsDir', run: (a) => a.getDraftsDir(), cmd: 'drafts_dir', args: {} },
    { name: 'exec without cwd or model', run: (a) => a.codexExecStream('p', undefined, 'r1', undefined, undefined),
      cmd: 'codex_exec_stream', args: { prompt: 'p', runId: 'r1' } },
    { name: 'exec with every argument', run: (a) => a.claudeExecStream('p', '/w', 'r2', 'm', { effort: 'low' }),
      cmd: 'claude_exec_stream', args: { prompt: 'p', cwd: '/w', runId: 'r2', model: 'm', config: { effort: 'low' } } },
    { name: 'codexLoginStream', run: (a) => a.codexLoginStream('r'), cmd: 'codex_login_stream', args: { runId: 'r' } },
    { name: 'claudeLoginStream', run: (a) => a.claudeLoginStream('r'), cmd: 'claude_login_stream', args: { runId: 'r' } },
    { name: 'codexCancel', run: (a) => a.codexCancel('r'), cmd: 'codex_cancel', args: { runId: 'r' } },
    { name: 'claudeCancel', run: (a) => a.claudeCancel('r'), cmd: 'claude_cancel', args: { runId: 'r' } },
    { name: 'getCodexConfigPath', run: (a) => a.getCodexConfigPath(), cmd: 'codex_config_path', args: {} },
    { name: 'setCodexConfig', run: (a) => a.setCodexConfig('k', 'v'), cmd: 'codex_config_set', args: { key: 'k', value: 'v' } },
    { name: 'rebuildMenu', run: (a) => a.rebuildMenu({ 'menu.file': 'F' }), cmd: 'rebuild_menu', args: { labels: { 'menu.file': 'F' } } },
  ];
  for (const c of cases) {
    const { api, calls } = recordingApi();
    await c.run(api);
    assert.deepEqual(calls, [{ kind: 'invoke', cmd: c.cmd, args: c.args }], c.name);
  }
});

test('dialogs get their options and the default filters', async () => {
  const { api, calls } = recordingApi();
  assert.equal(await api.openFileDialog(), '/picked');
  await api.openFileDialog([{ name: 'JSON', extensions: ['json'] }]);
  await api.openFolderDialog();
  assert.equal(await api.saveFileDialog('notes.txt'), null);
  assert.deepEqual(calls, [
    { kind: 'open', options: { multiple: false, directory: false, filters: [
      { name: 'All Files', extensions: ['*'] },
      { name: 'Text Files', extensions: ['txt', 'md', 'json', 'ts', 'js', 'py', 'rs'] },
    ] } },
    { kind: 'open', options: { multiple: false, directory: false, filters: [{ name: 'JSON', extensions: ['json'] }] } },
    { kind: 'open', options: { multiple: false, directory: true } },
    { kind: 'save', options: { defaultPath: 'notes.txt' } },
  ]);
});

test('replies and rejections pass through unchanged', async () => {
  const { api } = recordingApi('file text');
  assert.equal(await api.readFile('/f'), 'file text');
  const failing = new BackendApi({ invoke: () => Promise.reject('No such file or directory (os error 2)') });
  await assert.rejects(failing.readFile('/nope'), (e) => e === 'No such file or directory (os error 2)');
});
