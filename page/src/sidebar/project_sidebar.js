// The projects sidebar: the folders added as projects, each browsed as a tree read one level
// at a time. Names and paths come from the disk, so rows are built with textContent only.
import { basename as pathBasename, chosenPath } from '../drafts/paths.js';
import {
  sortEntries,
  readStoredRoots,
  writeStoredRoots,
  withRoot,
  withoutRoot,
} from './project_roots.js';
import { closeOtherMenus, placeMenu, registerMenu } from '../tabs/page_menus.js';

const SUBTREE_INDENT = '16px';
// A large folder is built a slice at a time, one slice per animation frame, so the page keeps
// answering: the first slice at once, then as many rows as fit in this many milliseconds.
const FIRST_SLICE = 200;
const SLICE_BUDGET_MS = 8;
const SLICE_CHECK_EVERY = 64;

function localStorageOrNull() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export class FileExplorer {
  /**
   * @param {object} deps
   * @param {import('../api/backend_api.js').BackendApi} deps.api
   * @param {(path: string, name: string) => any} deps.openFileByPath
   */
  constructor({ api, openFileByPath }) {
    this.api = api;
    this.container = document.getElementById('folder-tree');
    this.addFolderBtn = document.getElementById('add-folder-btn');
    this.welcomeOpenFolderBtn = document.getElementById('welcome-open-folder');
    this.ctxMenu = document.getElementById('sidebar-context-menu');
    this.ctxRemoveProjectItem = document.getElementById('ctx-remove-project');
    this.contextTargetPath = null;
    this.roots = [];
    this.onOpenFile = openFileByPath;
    // The read each expanded row waits for; an answer for an older read is dropped.
    this.pendingReads = new WeakMap();

    if (this.ctxMenu) registerMenu(this.ctxMenu, () => this.hideContextMenu());
    this.bindUI();
    this.restoreRoots();
  }

  bindUI() {
    this.addFolderBtn?.addEventListener('click', () => this.openFolder());
    this.welcomeOpenFolderBtn?.addEventListener('click', () => this.openFolder());
    this.ctxRemoveProjectItem?.addEventListener('click', () => {
      if (this.contextTargetPath !== null) this.removeRoot(this.contextTargetPath);
      this.hideContextMenu();
    });
    document.addEventListener('click', () => this.hideContextMenu());
    window.addEventListener('blur', () => this.hideContextMenu());
    window.addEventListener('resize', () => this.hideContextMenu());
    document.addEventListener('keydown', (event) => {
      if (event.key === 'Escape') this.hideContextMenu();
    });
  }

  async openFolder() {
    let chosen;
    try {
      chosen = await this.api.openFolderDialog();
    } catch (error) {
      console.error('openFolder failed', error);
      return;
    }
    chosen = chosenPath(chosen);
    if (chosen === null) return;
    this.addRoot(chosen);
  }

  addRoot(path, persist = true) {
    const next = withRoot(this.roots, path);
    if (next === null) return;
    if (persist) {
      this.roots = next;
      this.saveRoots();
    }
    const row = this.createFolderRow(this.basename(path), path);
    row.dataset.root = 'true';
    row.addEventListener('contextmenu', (event) => {
      event.preventDefault();
      event.stopPropagation();
      this.contextTargetPath = path;
      this.showContextMenu(event.clientX, event.clientY);
    });
    this.container?.appendChild(row);
  }

  removeRoot(path) {
    const row = this.rootRows().find((r) => r.dataset.path === path);
    if (row) this.removeRowWithSubtree(row);
    this.roots = withoutRoot(this.roots, path);
    this.saveRoots();
  }

  clearAllRoots() {
    for (const row of this.rootRows()) this.removeRowWithSubtree(row);
    this.roots = [];
    this.saveRoots();
  }

  async toggleFolder(row) {
    const path = row.dataset.path;
    const subtree = this.subtreeOf(row);
    if (row.classList.contains('expanded')) {
      row.classList.replace('expanded', 'collapsed');
      subtree?.remove();
      this.pendingReads.delete(row);
      return;
    }
    row.classList.replace('collapsed', 'expanded');
    const read = {};
    this.pendingReads.set(row, read);
    let entries;
    try {
      entries = await this.api.readDir(path);
    } catch (error) {
      if (this.pendingReads.get(row) === read) this.pendingReads.delete(row);
      console.error('Failed to load subdirectory', error);
      return;
    }
    // Collapsed, removed or expanded anew while the read was on its way: this answer is stale.
    if (this.pendingReads.get(row) !== read || !row.isConnected) return;
    this.pendingReads.delete(row);
    this.subtreeOf(row)?.remove();
    const fresh = document.createElement('div');
    fresh.className = 'subtree';
    fresh.dataset.parentPath = path;
    fresh.style.paddingLeft = SUBTREE_INDENT;
    this.renderTree(Array.isArray(entries) ? entries : [], fresh);
    row.after(fresh);
  }

  renderTree(entries, subtree) {
    subtree.replaceChildren();
    sortEntries(entries);
    const rowOf = (entry) =>
      entry.is_dir === true
        ? this.createFolderRow(entry.name, entry.path)
        : this.createFileRow(entry.name, entry.path);
    const appendRows = (from, to) => {
      const part = document.createDocumentFragment();
      for (let i = from; i < to; i += 1) part.appendChild(rowOf(entries[i]));
      subtree.appendChild(part);
      return to;
    };
    let next = appendRows(0, Math.min(FIRST_SLICE, entries.length));
    if (next >= entries.length) return;
    const slice = () => {
      // A subtree collapsed, removed or filled anew meanwhile takes no more rows.
      if (subtree.dataset.filling !== token || !subtree.isConnected) return;
      const start = performance.now();
      while (next < entries.length) {
        next = appendRows(next, Math.min(next + SLICE_CHECK_EVERY, entries.length));
        if (performance.now() - start >= SLICE_BUDGET_MS) break;
      }
      if (next < entries.length) requestAnimationFrame(slice);
      else delete subtree.dataset.filling;
    };
    const token = String((this.fillCount = (this.fillCount ?? 0) + 1));
    subtree.dataset.filling = token;
    requestAnimationFrame(slice);
  }

  restoreRoots() {
    const storage = localStorageOrNull();
    let stored;
    try {
      stored = readStoredRoots(storage);
    } catch (error) {
      console.error('Failed to restore project roots', error);
      return;
    }
    if (stored === null) return;
    this.roots = [];
    for (const path of stored) this.addRoot(path, false);
    this.roots = stored;
    this.saveRoots();
  }

  saveRoots() {
    writeStoredRoots(localStorageOrNull(), this.roots);
  }

  showContextMenu(x, y) {
    const menu = this.ctxMenu;
    if (!menu) return;
    const target = this.contextTargetPath;
    closeOtherMenus(menu);
    this.contextTargetPath = target;
    menu.classList.remove('hidden');
    placeMenu(menu, x, y);
  }

  hideContextMenu() {
    this.ctxMenu?.classList.add('hidden');
    this.contextTargetPath = null;
  }

  basename(path) {
    return pathBasename(path);
  }

  // Rows

  createFolderRow(name, path) {
    const row = document.createElement('div');
    row.className = 'folder-item collapsed';
    row.textContent = String(name ?? '');
    row.dataset.path = String(path ?? '');
    row.addEventListener('click', (event) => {
      event.stopPropagation();
      // The web view also reports other buttons as clicks; only the main button toggles.
      if (event.button !== 0) return;
      this.toggleFolder(row);
    });
    return row;
  }

  createFileRow(name, path) {
    const row = document.createElement('div');
    row.className = 'file-item';
    const text = String(name ?? '');
    row.textContent = text;
    row.dataset.path = String(path ?? '');
    row.addEventListener('click', (event) => {
      if (event.button !== 0) return;
      Promise.resolve()
        .then(() => this.onOpenFile?.(row.dataset.path, text))
        .catch((error) => console.error('Failed to open file:', error));
    });
    return row;
  }

  rootRows() {
    if (!this.container) return [];
    return [...this.container.children].filter(
      (el) => el.classList.contains('folder-item') && el.dataset.root === 'true',
    );
  }

  subtreeOf(row) {
    const next = row.nextElementSibling;
    if (next && next.classList.contains('subtree') && next.dataset.parentPath === row.dataset.path) {
      return next;
    }
    return null;
  }

  removeRowWithSubtree(row) {
    this.subtreeOf(row)?.remove();
    this.pendingReads.delete(row);
    row.remove();
  }
}

export { FileExplorer as ProjectSidebar };
