// Prompt templates held by the editor manager. Not in place yet.
export const templateMethods = {
  loadMacros() {
    return [];
  },
  loadTemplates() {
    this.aiTemplates = this.loadMacros();
  },
  registerMacroActions(_editor, _tab) {},
  registerMacrosOnAllEditors() {},
};
