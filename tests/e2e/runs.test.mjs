// No tool run outlives the application, however the application ends.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launch, makeFolders, missingTools, waitFor, REPO_ROOT } from './harness.mjs';

const missing = missingTools();
const skip = missing.length ? `missing: ${missing.join(', ')}` : false;

/** Whether `pid` names a process that has not ended (a zombie has ended). */
function running(pid) {
  let stat;
  try {
    stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  } catch {
    return false;
  }
  const state = stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3);
  return state !== 'Z' && state !== 'X';
}

const endings = [
  {
    name: 'quit_app',
    end: async (app) => {
      // Asked for after the script has answered: an application gone before its answer reached
      // the driver fails the call, not the run.
      await app.executeSync("setTimeout(() => window.vellumaxShell.invoke('quit_app'), 50); return true;");
    },
  },
  // Not SIGINT: the harness starts the application in the background of a shell, which ignores
  // SIGINT for it (the back-end tests end a holder of runs with SIGINT too).
  ...['SIGTERM', 'SIGHUP', 'SIGKILL'].map((signal) => ({
    name: signal,
    end: async (app) => process.kill(app.pid, signal),
  })),
];

for (const ending of endings) {
  test(`a running tool ends within 1 s of the application's end by ${ending.name}`, { skip }, async () => {
    const folders = makeFolders();
    const toolDir = path.join(folders.work, 'tool');
    fs.mkdirSync(toolDir, { recursive: true });
    fs.writeFileSync(path.join(toolDir, 'mode'), 'hang');
    fs.writeFileSync(path.join(toolDir, 'answer'), 'partial\n');
    const app = await launch({
      folders,
      env: {
        CODEX_BIN: path.join(REPO_ROOT, 'tests', 'e2e', 'tools', 'codex'),
        CODEX_HOME: path.join(folders.work, 'codex-home'),
        FAKE_CODEX_DIR: toolDir,
      },
    });
    let tool = 0;
    try {
      await app.evaluate('await window.appController.createNewFile();');
      await app.executeSync(`
        const tab = window.tabStore.getActiveTab();
        window.appController.editor.runCodex(tab.editor, tab, 'Go', undefined, '');
      `);
      const pidFile = path.join(toolDir, 'pid');
      tool = await waitFor(() => fs.existsSync(pidFile) && Number(fs.readFileSync(pidFile, 'utf8')), { message: 'tool started' });
      assert.ok(running(tool));
      await ending.end(app);
      await app.waitForExit({ timeout: 20000 });
      const gone = await waitFor(() => !running(tool), { timeout: 1000, message: 'tool ended' }).catch(() => false);
      assert.ok(gone, `tool ${tool} still running 1 s after the application ended`);
    } finally {
      if (tool && running(tool)) process.kill(tool, 'SIGKILL');
      await app.dispose();
    }
  });
}
