// The harness itself: the application reaches a display that needs its cookie, and a launch whose
// application cannot start ends with the application's own output instead of hanging.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, test } from 'node:test';

import { launch, missingTools } from './harness.mjs';

const missing = missingTools();
if (spawnSync('sh', ['-c', 'command -v xauth']).status !== 0) missing.push('xauth');
const skip = missing.length > 0 ? `missing: ${missing.join(', ')}` : false;
const here = path.dirname(fileURLToPath(import.meta.url));

// An Xvfb that admits only clients holding the cookie in `authFile`, as xvfb-run -a starts it.
async function startAuthXvfb(authFile) {
  const cookie = crypto.randomBytes(16).toString('hex');
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-auth', authFile, '-screen', '0', '1400x1000x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    xvfb.once('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
  const added = spawnSync('xauth', ['-f', authFile, 'add', display, '.', cookie], { encoding: 'utf8' });
  assert.equal(added.status, 0, added.stderr);
  return { xvfb, display };
}

describe('harness', { skip }, () => {
  test('a launch whose application cannot start fails with the application\'s output', { timeout: 120000 }, async () => {
    const error = await launch({ env: { VELLUMAX_TEST_FAIL: 'window' } }).then(
      (app) => { app.dispose(); return null; }, (thrown) => thrown);
    assert.ok(error, 'the launch succeeded');
    assert.match(error.message, /ended with exit code 101/);
    assert.match(error.message, /Failed to setup app: the window main could not be created/);
  });

  test('the application opens a display that needs the cookie of XAUTHORITY', { timeout: 120000 }, async () => {
    const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vellumax-e2e-auth-'));
    const authFile = path.join(root, 'Xauthority');
    fs.writeFileSync(authFile, '');
    const { xvfb, display } = await startAuthXvfb(authFile);
    try {
      // A fresh process, so that the harness sees this display and cookie as run.sh would.
      const script = `import { launch } from ${JSON.stringify(path.join(here, 'harness.mjs'))};
        const app = await launch();
        const title = await app.executeSync('return document.title');
        await app.dispose();
        console.log(JSON.stringify({ title }));`;
      const child = spawnSync(process.execPath, ['--input-type=module', '-e', script], {
        env: { ...process.env, DISPLAY: display, XAUTHORITY: authFile },
        encoding: 'utf8',
        timeout: 100000,
      });
      assert.equal(child.status, 0, `launch failed:\n${child.stdout}\n${child.stderr}`);
      assert.match(child.stdout, /"title":/);
    } finally {
      xvfb.kill('SIGKILL');
      fs.rmSync(root, { recursive: true, force: true });
    }
  });
});
