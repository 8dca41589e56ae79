// Prompt templates: the stored list (local storage and ai_templates.json), their context-menu
// actions, Save as Template in the instruction modal, and the two AI modals of the controller.
import {
  EFFORTS,
  OVERRIDES_KEY,
  TEMPLATES_KEY,
  copyTemplates,
  initialEffort,
  makeRunId,
  normalizeTemplates,
  parseTemplateList,
  storedEffortRaw,
  templatesFilePath,
} from './ai_logic.js';
import { aiTransformMethods, el, readStorage, storeEffort, text } from './ai_transform.js';
import { dismissOnBackdrop, focusInto } from '../controller/modal_guard.js';

function writeStorage(key, value) {
  try {
    globalThis.localStorage.setItem(key, value);
  } catch {
    // Storage is best effort; the list in memory stays in use.
  }
}

function selectionText(editor) {
  const selection = editor.getSelection();
  const model = editor.getModel();
  return selection && model ? model.getValueInRange(selection) : '';
}

export const templateMethods = {
  ...aiTransformMethods,

  loadMacros() {
    return parseTemplateList(readStorage(TEMPLATES_KEY));
  },

  // Called by the constructor: the stored list at once, then the file's list when it has one.
  loadTemplates() {
    this.aiTemplates = this.loadMacros();
    this.templatesChanged = false;
    this.tryLoadMacrosFromFile()
      .catch(() => {})
      .then(() => this.registerMacrosOnAllEditors());
  },

  async templatesPath() {
    return templatesFilePath(await this.api.getCodexConfigPath());
  },

  async tryLoadMacrosFromFile() {
    try {
      const path = await this.templatesPath();
      const content = await this.api.readFile(path);
      const list = JSON.parse(content);
      // A change saved while the file was being read wins over the file.
      if (!Array.isArray(list) || this.templatesChanged) return;
      this.aiTemplates = list;
      writeStorage(TEMPLATES_KEY, JSON.stringify(list));
    } catch {
      // No folder, no file or no JSON: the stored list stays.
    }
  },

  async trySaveMacrosToFile() {
    try {
      const content = JSON.stringify(this.aiTemplates);
      const path = await this.templatesPath();
      await this.api.writeFile(path, content);
    } catch {
      // Local storage keeps the list.
    }
  },

  saveMacros() {
    this.templatesChanged = true;
    writeStorage(TEMPLATES_KEY, JSON.stringify(this.aiTemplates));
    this.trySaveMacrosToFile();
  },

  getMacros() {
    return copyTemplates(this.aiTemplates);
  },

  setMacros(list) {
    this.aiTemplates = normalizeTemplates(list);
    this.saveMacros();
    this.registerMacrosOnAllEditors();
  },

  registerMacroActions(editor, tab) {
    const defaultEffort = storedEffortRaw(readStorage(OVERRIDES_KEY));
    for (const template of this.aiTemplates) {
      const id = `codex.macro.${template?.id}`;
      if (editor.getAction(id)) continue;
      const instruction = template?.instruction;
      const effort = template?.effort ? template.effort : defaultEffort;
      editor.addAction({
        id,
        label: String(template?.name),
        contextMenuGroupId: 'navigation',
        contextMenuOrder: 1.49,
        run: async () => {
          try {
            const current = this.tabStore?.getTab?.(tab.id) ?? tab;
            await this.runCodex(editor, current, instruction, effort, selectionText(editor));
          } catch (error) {
            console.error('AI macro failed:', error);
          }
        },
      });
    }
  },

  registerMacrosOnAllEditors() {
    try {
      for (const tab of this.tabStore.getState().tabs) {
        if (!tab.editor) continue;
        try {
          this.registerMacroActions(tab.editor, tab);
        } catch {
          // A closed editor takes no actions.
        }
      }
    } catch {
      // Nothing to register on.
    }
  },

  // The hidden "Save as Template" part of the instruction modal.
  buildTemplateSection(area, currentEffort) {
    const element = el('div', {
      display: 'none', marginTop: '10px', paddingTop: '6px',
      borderTop: '1px solid var(--panel-border, rgba(255,255,255,0.12))',
    }, { className: 'ai-template-section' });
    const label = el('div', { fontSize: '12px' }, {
      text: text('ai.modal.promptTemplateName', 'Template name:'),
    });
    const row = el('div', { display: 'flex', alignItems: 'center', gap: '8px', marginTop: '6px' });
    const name = el('input', {
      flex: '1', width: '100%', margin: '0 8px', padding: '6px 10px',
      border: '1px solid var(--panel-border)', borderRadius: '4px', background: 'var(--bg)',
      color: 'var(--text)',
    }, { type: 'text', className: 'ai-template-name' });
    const cancel = el('button', {}, { text: text('button.cancel', 'Cancel'), type: 'button', className: 'btn ai-template-cancel' });
    const save = el('button', {}, { text: text('button.save', 'Save'), type: 'button', className: 'btn primary ai-template-save' });
    row.append(name, cancel, save);
    element.append(label, row);
    const openButton = el('button', {}, {
      text: text('ai.modal.saveTemplate', 'Save as Template'), type: 'button', className: 'btn ai-template-open',
    });

    const hide = () => {
      element.style.display = 'none';
      name.value = '';
    };
    const doSave = () => {
      const value = name.value.trim();
      if (value === '') {
        name.focus();
        return;
      }
      this.aiTemplates.push({ id: makeRunId(), name: value, instruction: area.value, effort: currentEffort() });
      this.saveMacros();
      this.registerMacrosOnAllEditors();
      hide();
    };
    openButton.addEventListener('click', () => {
      element.style.display = 'block';
      setTimeout(() => name.focus(), 0);
    });
    save.addEventListener('click', doSave);
    cancel.addEventListener('click', hide);
    name.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        doSave();
      } else if (event.key === 'Escape') {
        event.preventDefault();
        hide();
      }
    });
    return { element, openButton };
  },
};

function overlay() {
  const backdrop = el('div', {}, { className: 'modal-overlay show' });
  const panel = el('div', {}, { className: 'modal' });
  backdrop.appendChild(panel);
  return { backdrop, panel };
}

function effortRadios(group, selected, onChange) {
  const row = el('div', { display: 'flex', gap: '12px' });
  for (const value of EFFORTS) {
    const label = el('label', { display: 'flex', alignItems: 'center', gap: '6px' });
    const radio = el('input', {}, { type: 'radio', name: group, value });
    radio.checked = value === selected;
    radio.addEventListener('change', () => {
      if (radio.checked) onChange(value);
    });
    label.append(radio, el('span', {}, { text: text(`ai.modal.reasoningEffort.${value}`, value) }));
    row.appendChild(label);
  }
  return row;
}

export const aiControllerMethods = {
  openAiDefaultsModal() {
    return new Promise((resolve) => {
      let effort = initialEffort(readStorage(OVERRIDES_KEY));
      const { backdrop, panel } = overlay();
      backdrop.classList.add('ai-defaults-modal');
      const heading = el('h3', {}, { text: text('ai.settings.title', 'AI Settings') });
      const block = el('div', { marginTop: '8px' });
      const caption = el('div', { fontSize: '12px', marginBottom: '6px' }, {
        text: text('ai.modal.reasoningEffort', ''),
      });
      block.append(caption, effortRadios('eff_default', effort, (value) => { effort = value; }));
      const actions = el('div', {}, { className: 'actions' });
      const cancel = el('button', {}, { text: text('button.cancel', ''), type: 'button', className: 'btn' });
      const save = el('button', {}, { text: text('button.save', ''), type: 'button', className: 'btn primary' });
      actions.append(cancel, save);
      panel.append(heading, block, actions);
      const close = () => {
        backdrop.remove();
        resolve();
      };
      save.addEventListener('click', () => {
        storeEffort(effort);
        close();
      });
      cancel.addEventListener('click', close);
      dismissOnBackdrop(backdrop, close);
      document.body.appendChild(backdrop);
      focusInto(panel);
    });
  },

  openAiMacrosManager() {
    const manager = this.editor;
    const working = manager.getMacros();
    const { backdrop, panel } = overlay();
    backdrop.classList.add('ai-templates-manager');
    const heading = el('h3', {}, { text: text('ai.settings.manageTemplates', 'Manage Templates') });
    const scroll = el('div', { marginTop: '8px', maxHeight: '60vh', overflow: 'auto' });
    const list = el('div', { display: 'flex', flexDirection: 'column', gap: '10px' });
    scroll.appendChild(list);

    const cardFor = (template) => {
      const card = el('div', {
        border: '1px solid var(--panel-border)', borderRadius: '6px', padding: '10px',
        background: 'var(--panel-bg)',
      }, { className: 'ai-template-card' });
      const row = el('div', { display: 'flex', gap: '8px', alignItems: 'center' });
      const name = el('input', { flex: '1' }, { type: 'text', placeholder: 'Name', className: 'ai-card-name' });
      name.value = template.name ?? '';
      name.addEventListener('input', () => { template.name = name.value; });
      const choice = el('select', {}, { className: 'ai-card-effort' });
      for (const value of ['', ...EFFORTS]) {
        const option = el('option', {}, { value, text: value === '' ? text('common.inherit', 'Inherit') : value });
        choice.appendChild(option);
      }
      choice.value = template.effort && EFFORTS.includes(template.effort) ? template.effort : '';
      choice.addEventListener('change', () => {
        if (choice.value === '') delete template.effort;
        else template.effort = choice.value;
      });
      const up = el('button', {}, { text: '↑', type: 'button', className: 'btn ai-card-up' });
      const down = el('button', {}, { text: '↓', type: 'button', className: 'btn ai-card-down' });
      const remove = el('button', {}, { text: text('button.delete', 'Delete'), type: 'button', className: 'btn ai-card-delete' });
      const area = el('textarea', { width: '100%', height: '100px', marginTop: '8px', boxSizing: 'border-box' }, { className: 'ai-card-instruction' });
      area.value = template.instruction ?? '';
      area.addEventListener('input', () => { template.instruction = area.value; });
      const move = (step) => {
        const index = working.indexOf(template);
        const target = index + step;
        if (index < 0 || target < 0 || target >= working.length) return;
        working.splice(index, 1);
        working.splice(target, 0, template);
        if (step < 0) list.insertBefore(card, card.previousSibling);
        else list.insertBefore(card.nextSibling, card);
      };
      up.addEventListener('click', () => move(-1));
      down.addEventListener('click', () => move(1));
      remove.addEventListener('click', () => {
        const index = working.indexOf(template);
        if (index >= 0) working.splice(index, 1);
        card.remove();
      });
      row.append(name, choice, up, down, remove);
      card.append(row, area);
      return card;
    };
    for (const template of working) list.appendChild(cardFor(template));

    const actions = el('div', { marginTop: '10px' }, { className: 'actions' });
    const add = el('button', {}, { text: text('button.add', 'Add'), type: 'button', className: 'btn ai-manager-add' });
    const cancel = el('button', {}, { text: text('button.cancel', 'Cancel'), type: 'button', className: 'btn ai-manager-cancel' });
    const save = el('button', {}, { text: text('button.save', 'Save'), type: 'button', className: 'btn primary ai-manager-save' });
    actions.append(add, cancel, save);
    panel.append(heading, scroll, actions);
    const close = () => backdrop.remove();
    add.addEventListener('click', () => {
      const template = { name: 'New Macro', instruction: '' };
      working.push(template);
      list.appendChild(cardFor(template));
    });
    save.addEventListener('click', () => {
      manager.setMacros(working);
      close();
    });
    cancel.addEventListener('click', close);
    dismissOnBackdrop(backdrop, close);
    document.body.appendChild(backdrop);
    focusInto(panel);
  },
};

