// End-to-end harness: the real application under Xvfb, driven through WebKitWebDriver.
// Plain Node 20, no dependencies. See README.md in this folder for the API.

import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const REPO_ROOT = path.resolve(here, '..', '..');

/** The application under test: $VELLUMAX_BIN, else build/bin/vellumax of the repository. */
export const BIN = path.resolve(process.env.VELLUMAX_BIN ?? path.join(REPO_ROOT, 'build', 'bin', 'vellumax'));

const W3C_ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// ---------------------------------------------------------------------------------------------
// Processes started here are ended when this process ends.
const owned = new Set();
function own(child) {
  owned.add(child);
  child.once('exit', () => owned.delete(child));
  return child;
}
function killOwned() {
  for (const child of owned) {
    try { child.kill('SIGKILL'); } catch { /* already gone */ }
  }
}
process.once('exit', killOwned);
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => { killOwned(); process.exit(130); });
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

let displayPromise = null;
/** $DISPLAY when set (run.sh starts one Xvfb for the whole run), else an Xvfb of our own. */
export function ensureDisplay() {
  if (process.env.DISPLAY) return Promise.resolve(process.env.DISPLAY);
  displayPromise ??= new Promise((resolve, reject) => {
    const xvfb = own(spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1400x1000x24', '-nolisten', 'tcp'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] }));
    let text = '';
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    xvfb.once('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
    xvfb.unref();
  });
  return displayPromise;
}

// ---------------------------------------------------------------------------------------------
/** Temporary HOME and XDG folders plus the dialogs' test folder, kept across restarts. */
export function makeFolders(prefix = 'vellumax-e2e-') {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const folders = {
    root,
    home: path.join(root, 'home'),
    dataHome: path.join(root, 'data'),
    cacheHome: path.join(root, 'cache'),
    configHome: path.join(root, 'config'),
    dialogDir: path.join(root, 'dialogs'),
    work: path.join(root, 'work'),
  };
  for (const folder of Object.values(folders)) fs.mkdirSync(folder, { recursive: true });
  return folders;
}

function appEnvironment(folders, extra) {
  return {
    PATH: process.env.PATH,
    LANG: process.env.LANG ?? 'C.UTF-8',
    HOME: folders.home,
    XDG_DATA_HOME: folders.dataHome,
    XDG_CACHE_HOME: folders.cacheHome,
    XDG_CONFIG_HOME: folders.configHome,
    XDG_RUNTIME_DIR: folders.root,
    VELLUMAX_TEST_DIALOG_DIR: folders.dialogDir,
    VELLUMAX_TEST_CLOSE_SIGNAL: '1',
    NO_AT_BRIDGE: '1',
    GTK_A11Y: 'none',
    // The display's cookie (xvfb-run -a): HOME is a temporary folder without one.
    ...(process.env.XAUTHORITY ? { XAUTHORITY: process.env.XAUTHORITY } : {}),
    ...extra,
  };
}

/** How long a session may take to start before the launch is given up. */
const SESSION_START_TIMEOUT = 60000;

// The driver starts this script as "the browser": it starts the application as its child and
// records the application's pid, standard error and exit code, which the driver does not tell.
function writeLauncher(folders) {
  const launcher = path.join(folders.root, 'launch.sh');
  const run = path.join(folders.root, 'run');
  fs.mkdirSync(run, { recursive: true });
  fs.writeFileSync(launcher, `#!/bin/sh
run="$VELLUMAX_E2E_RUN"
"$VELLUMAX_E2E_BIN" "$@" 2>>"$run/stderr.log" >>"$run/stdout.log" &
pid=$!
echo "$pid" > "$run/pid.tmp" && mv "$run/pid.tmp" "$run/pid"
trap 'kill -TERM "$pid" 2>/dev/null' TERM INT
while :; do
  wait "$pid"
  code=$?
  kill -0 "$pid" 2>/dev/null || break
done
echo "$code" > "$run/exit.tmp" && mv "$run/exit.tmp" "$run/exit-code"
exit "$code"
`, { mode: 0o755 });
  return { launcher, run };
}

// ---------------------------------------------------------------------------------------------
class WebDriverError extends Error {
  constructor(status, value) {
    super(`WebDriver ${status}: ${value?.error ?? ''} ${value?.message ?? JSON.stringify(value)}`);
    this.status = status;
    this.value = value;
  }
}

/** A rejected invoke: `value` is the rejection value (a string for every back-end error). */
export class InvokeError extends Error {
  constructor(value) {
    super(typeof value === 'string' ? value : JSON.stringify(value));
    this.value = value;
  }
}

async function request(base, method, route, body) {
  const response = await fetch(base + route, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  const json = text ? JSON.parse(text) : {};
  if (!response.ok) throw new WebDriverError(response.status, json.value);
  return json.value;
}

/**
 * Waits until `predicate` (sync or async) gives a truthy value, and returns that value.
 * @param {() => any} predicate
 * @param {{ timeout?: number, interval?: number, message?: string }} [options]
 */
export async function waitFor(predicate, { timeout = 15000, interval = 50, message = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let lastError;
  for (;;) {
    try {
      const value = await predicate();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() > end) {
      throw new Error(`waitFor: ${message} not met within ${timeout} ms${lastError ? `: ${lastError.message}` : ''}`);
    }
    await sleep(interval);
  }
}

/** The running application, one WebDriver session. */
export class App {
  constructor({ folders, env, args }) {
    this.folders = folders;
    this.extraEnv = env;
    this.args = args;
    this.driver = null;
    this.base = null;
    this.session = null;
    this.pid = null;
    this.runDir = null;
  }

  async start() {
    const display = await ensureDisplay();
    const { launcher, run } = writeLauncher(this.folders);
    for (const name of ['pid', 'exit-code', 'stderr.log', 'stdout.log']) fs.rmSync(path.join(run, name), { force: true });
    this.runDir = run;
    const port = await freePort();
    const env = {
      ...appEnvironment(this.folders, this.extraEnv),
      DISPLAY: display,
      VELLUMAX_E2E_BIN: BIN,
      VELLUMAX_E2E_RUN: run,
    };
    this.driver = own(spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'pipe'] }));
    this.driverLog = '';
    this.driver.stderr.on('data', (chunk) => { this.driverLog += chunk; });
    this.base = `http://127.0.0.1:${port}`;
    // The driver waits for ever for an application that has ended: watch both and give up at once.
    const ended = this.watchStartFailure();
    try {
      await Promise.race([ended.promise, (async () => {
        await waitFor(() => request(this.base, 'GET', '/status').then((v) => v.ready !== false), { message: 'WebKitWebDriver', timeout: 10000 });
        const created = await request(this.base, 'POST', '/session', {
          capabilities: {
            alwaysMatch: {
              'webkitgtk:browserOptions': { binary: launcher, args: ['--automation', ...this.args] },
            },
          },
        });
        this.session = created.sessionId;
        this.pid = Number(await waitFor(() => readIfExists(path.join(run, 'pid')), { message: 'the application pid' }));
        await this.waitForPage();
      })()]);
    } finally {
      ended.stop();
    }
    return this;
  }

  /** A promise that rejects when the application or the driver ends, or the start takes too long. */
  watchStartFailure() {
    let timer;
    let deadline;
    let onDriverExit;
    const promise = new Promise((_, reject) => {
      timer = setInterval(() => {
        const code = this.exitCode();
        if (code !== null) reject(new Error(`the application ended with exit code ${code} before its session started`));
      }, 100);
      deadline = setTimeout(() => reject(new Error(`the session did not start within ${SESSION_START_TIMEOUT} ms`)), SESSION_START_TIMEOUT);
      onDriverExit = (code, signal) => reject(new Error(`WebKitWebDriver ended (${signal ?? code}) before the session started`));
      this.driver.once('exit', onDriverExit);
    });
    promise.catch(() => {});
    const driver = this.driver;
    return {
      promise,
      stop: () => {
        clearInterval(timer);
        clearTimeout(deadline);
        driver.off('exit', onDriverExit);
      },
    };
  }

  /** W3C call on the session: `cmd('POST', '/url', {url})`. */
  cmd(method, route, body) {
    return request(this.base, method, `/session/${this.session}${route}`, body);
  }

  /** Runs `script` (a function body: use `return`) in the page with `args` (as `arguments`). */
  executeSync(script, args = []) {
    return this.cmd('POST', '/execute/sync', { script, args });
  }

  /** Runs `script` in the page; it ends by calling `arguments[arguments.length - 1](value)`. */
  executeAsync(script, args = []) {
    return this.cmd('POST', '/execute/async', { script, args });
  }

  /** Awaits `script`'s value inside the page (an async function body). */
  evaluate(script, args = []) {
    return this.executeAsync(`const done = arguments[arguments.length - 1];
      const args = Array.prototype.slice.call(arguments, 0, -1);
      (async function () { ${script} }).apply(null, args).then(
        (value) => done({ ok: true, value: value === undefined ? null : value }),
        (error) => done({ ok: false, error: error instanceof Error ? String(error) : error }));`, args)
      .then((result) => {
        if (!result.ok) throw new InvokeError(result.error);
        return result.value;
      });
  }

  /** Calls a command through window.vellumaxShell: resolves with its reply or throws InvokeError. */
  async invoke(cmd, args = {}) {
    const result = await this.tryInvoke(cmd, args);
    if (!result.ok) throw new InvokeError(result.error);
    return result.value;
  }

  /** Calls a command; resolves with {ok: true, value} or {ok: false, error}. */
  tryInvoke(cmd, args = {}) {
    return this.executeAsync(`const [cmd, args, done] = arguments;
      window.vellumaxShell.invoke(cmd, args).then(
        (value) => done({ ok: true, value: value === undefined ? null : value }),
        (error) => done({ ok: false, error }));`, [cmd, args]);
  }

  /** Waits for the page to be loaded and the shell's bridge to be there. */
  waitForPage(options = {}) {
    return waitFor(() => this.executeSync(
      "return document.readyState === 'complete' && typeof window.vellumaxShell === 'object'"),
    { message: 'the page', ...options });
  }

  /**
   * Records every event of `names` in the page (window.__e2eEvents[name] = [payload, ...]),
   * through the shell's listen. Read them with `events(name)`.
   */
  async recordEvents(...names) {
    await this.evaluate(`window.__e2eEvents ??= {};
      for (const name of arguments) {
        window.__e2eEvents[name] ??= [];
        await window.vellumaxShell.listen(name, (event) => window.__e2eEvents[name].push(event.payload));
      }`, names);
  }

  events(name) {
    return this.executeSync('return (window.__e2eEvents && window.__e2eEvents[arguments[0]]) || []', [name]);
  }

  /** W3C actions: a list of input sources, e.g. keyActions('abc'). */
  actions(sources) {
    return this.cmd('POST', '/actions', { actions: sources });
  }

  /** Types `text` (WebDriver key codes allowed, e.g. Keys.Enter) into the focused element. */
  async typeText(text) {
    const steps = [];
    for (const ch of text) steps.push({ type: 'keyDown', value: ch }, { type: 'keyUp', value: ch });
    await this.actions([{ type: 'key', id: 'keyboard', actions: steps }]);
    await this.cmd('DELETE', '/actions');
  }

  /** Presses a chord, e.g. pressKeys(Keys.Control, 's'): all down in order, then up in reverse. */
  async pressKeys(...keys) {
    const steps = keys.map((value) => ({ type: 'keyDown', value }));
    for (const value of [...keys].reverse()) steps.push({ type: 'keyUp', value });
    await this.actions([{ type: 'key', id: 'keyboard', actions: steps }]);
    await this.cmd('DELETE', '/actions');
  }

  /** Finds one element by CSS selector; the reference can be passed as a script argument. */
  async find(selector) {
    const found = await this.cmd('POST', '/element', { using: 'css selector', value: selector });
    return { [W3C_ELEMENT]: found[W3C_ELEMENT] };
  }

  async click(selector) {
    const element = await this.find(selector);
    await this.cmd('POST', `/element/${element[W3C_ELEMENT]}/click`, {});
  }

  /** Saves a PNG of the web view to `file`. */
  async screenshot(file) {
    const data = await this.cmd('GET', '/screenshot');
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, Buffer.from(data, 'base64'));
    return file;
  }

  getWindowRect() { return this.cmd('GET', '/window/rect'); }
  setWindowRect(rect) { return this.cmd('POST', '/window/rect', rect); }

  /**
   * A close request of the window, as the close box or Alt+F4 would raise it. Await it before
   * the next one: two signals sent at once would arrive as one.
   */
  async requestClose() {
    process.kill(this.pid, 'SIGUSR2');
    await sleep(150);
  }

  // --- the dialogs' test mode -----------------------------------------------------------------
  /** Queues answers for the next dialogs of `kind` ("open", "save", "confirm"). */
  answerDialog(kind, ...answers) {
    const file = path.join(this.folders.dialogDir, 'answers.json');
    const current = fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, 'utf8') || '{}') : {};
    current[kind] = [...(current[kind] ?? []), ...answers];
    const temporary = `${file}.e2e-tmp`;
    fs.writeFileSync(temporary, JSON.stringify(current));
    fs.renameSync(temporary, file);
  }

  /** Every dialog request so far: [{kind, options}, ...]. */
  dialogRequests() {
    const file = path.join(this.folders.dialogDir, 'requests.jsonl');
    if (!fs.existsSync(file)) return [];
    return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
  }

  // --- ending ---------------------------------------------------------------------------------
  /** The exit code once the application has ended, else null. */
  exitCode() {
    const text = readIfExists(path.join(this.runDir, 'exit-code'));
    return text === null ? null : Number(text);
  }

  /** Waits for the application to end; returns its exit code (128 + signal when killed). */
  waitForExit(options = {}) {
    return waitFor(() => {
      const code = this.exitCode();
      return code === null ? null : { code };
    }, { message: 'the application to end', ...options }).then(({ code }) => code);
  }

  /** Standard error of the application so far. */
  stderr() {
    return readIfExists(path.join(this.runDir, 'stderr.log')) ?? '';
  }

  isRunning() {
    return this.exitCode() === null;
  }

  /** Ends the session (DELETE /session: the application quits by itself); returns the exit code. */
  async quit() {
    if (this.session && this.isRunning()) {
      try { await request(this.base, 'DELETE', `/session/${this.session}`); } catch { /* already gone */ }
    }
    this.session = null;
    const code = await this.waitForExit({ timeout: 20000 }).catch(() => { this.killHard(); return null; });
    this.stopDriver();
    return code;
  }

  /** kill -9 of the application (a crash); returns once it has ended. */
  async kill() {
    this.killHard();
    const code = await this.waitForExit();
    this.session = null;
    this.stopDriver();
    return code;
  }

  killHard() {
    if (this.pid && this.isRunning()) {
      try { process.kill(this.pid, 'SIGKILL'); } catch { /* gone */ }
    }
  }

  stopDriver() {
    if (this.driver) {
      this.driver.kill('SIGKILL');
      this.driver = null;
    }
  }

  /** After the application has ended: starts it again with the SAME HOME and XDG folders. */
  async restart() {
    if (this.isRunning()) await this.quit();
    this.stopDriver();
    return this.start();
  }

  /** Ends everything and removes the temporary folders (unless `keep`). */
  async dispose({ keep = false } = {}) {
    if (this.pid && this.isRunning()) {
      await this.quit();
    }
    this.stopDriver();
    if (!keep && !process.env.VELLUMAX_E2E_KEEP) {
      // The web view's helper processes may still be writing their caches for a moment.
      try {
        fs.rmSync(this.folders.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
      } catch { /* left in the temporary folder */ }
    }
  }
}

function readIfExists(file) {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch {
    return null;
  }
}

/**
 * Starts the application with temporary HOME/XDG folders (or `folders` of an earlier run) and
 * waits for its page.
 * @param {{ folders?: object, env?: object, args?: string[] }} [options]
 * @returns {Promise<App>}
 */
export async function launch({ folders = makeFolders(), env = {}, args = [] } = {}) {
  const app = new App({ folders, env, args });
  try {
    await app.start();
  } catch (error) {
    const log = app.runDir ? readIfExists(path.join(app.runDir, 'stderr.log')) : '';
    app.killHard();
    await app.dispose({ keep: true }).catch(() => {});
    error.message += `\napplication stderr:\n${log ?? ''}\ndriver stderr:\n${app.driverLog ?? ''}`;
    throw error;
  }
  return app;
}

/**
 * Runs the application without WebDriver (for start-up failures): resolves with
 * {code, signal, stderr} once it has ended, or kills it after `timeout` ms.
 */
export async function runDirect({ folders = makeFolders(), env = {}, args = [], timeout = 20000 } = {}) {
  const display = await ensureDisplay();
  return new Promise((resolve) => {
    const child = own(spawn(BIN, args, {
      env: { DISPLAY: display, ...appEnvironment(folders, env) },
      stdio: ['ignore', 'ignore', 'pipe'],
    }));
    let stderr = '';
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    const timer = setTimeout(() => child.kill('SIGKILL'), timeout);
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stderr, folders });
    });
  });
}

/** WebDriver key codes for typeText / pressKeys. */
export const Keys = Object.freeze({
  Enter: '\uE007', Escape: '\uE00C', Backspace: '\uE003', Tab: '\uE004', Delete: '\uE017',
  Control: '\uE009', Shift: '\uE008', Alt: '\uE00A',
  ArrowLeft: '\uE012', ArrowUp: '\uE013', ArrowRight: '\uE014', ArrowDown: '\uE015',
  Home: '\uE011', End: '\uE010', F3: '\uE033',
});

/** Whether the tools the harness needs are installed (tests can skip with a reason). */
export function missingTools() {
  const missing = [];
  for (const tool of ['Xvfb', 'WebKitWebDriver']) {
    if (spawnSync('sh', ['-c', `command -v ${tool}`]).status !== 0) missing.push(tool);
  }
  if (!fs.existsSync(BIN)) missing.push(BIN);
  return missing;
}
