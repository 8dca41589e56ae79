// The projects sidebar. It only keeps what it is given for now.
export class FileExplorer {
  constructor({ api, openFileByPath }) {
    this.api = api;
    this.openFileByPath = openFileByPath;
  }

  async openFolder() {}

  clearAllRoots() {}
}

export { FileExplorer as ProjectSidebar };
