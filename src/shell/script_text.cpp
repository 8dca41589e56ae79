#include "shell/script_text.hpp"

namespace vellumax::shell {

namespace {

using nlohmann::json;

constexpr std::string_view bridge_source = R"JS((() => {
  'use strict';
  const token = __TOKEN__;
  const handler = window.webkit.messageHandlers.__HANDLER__;
  const post = handler.postMessage.bind(handler);
  const listeners = new Map();
  let nextListenerId = 1;

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      if (typeof cmd !== 'string') {
        throw new TypeError('invoke needs a command name');
      }
      post({ token, cmd, args: args === undefined ? {} : args }).then((answer) => {
        if (answer && answer.ok === true) {
          resolve(answer.value === undefined ? null : answer.value);
        } else if (answer && answer.ok === false) {
          reject(answer.error);
        } else {
          reject('The desktop shell did not answer ' + cmd);
        }
      }, (error) => reject(String(error && error.message ? error.message : error)));
    });
  }

  async function listen(event, handler) {
    if (typeof handler !== 'function') {
      throw new TypeError('listen needs a handler function');
    }
    const name = String(event);
    const id = nextListenerId++;
    listeners.set(id, { name, handler });
    try {
      await invoke('plugin:event|listen', { event: name, id });
    } catch (error) {
      listeners.delete(id);
      throw error;
    }
    let active = true;
    return () => {
      if (!active) {
        return Promise.resolve();
      }
      active = false;
      listeners.delete(id);
      return invoke('plugin:event|unlisten', { event: name, id }).then(() => undefined, () => undefined);
    };
  }

  function dispatch(name, payload) {
    for (const [id, listener] of [...listeners]) {
      if (listener.name !== name || !listeners.has(id)) {
        continue;
      }
      try {
        listener.handler({ event: name, id, payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  // Many events in one evaluation: a fast tool does not cost one script run per line.
  function dispatchBatch(events) {
    for (let i = 0; i + 1 < events.length; i += 2) {
      dispatch(events[i], events[i + 1]);
    }
  }

  function alert(message) {
    if (arguments.length === 0) {
      throw new TypeError('alert needs a message');
    }
    invoke('plugin:dialog|message', { message: String(message) }).catch((error) => console.error(error));
  }

  function confirm(message) {
    if (arguments.length === 0) {
      throw new TypeError('confirm needs a message');
    }
    return invoke('plugin:dialog|confirm', { message: String(message) }).then((answer) => answer === true);
  }

  const fixed = (value) => ({ value, writable: false, configurable: false, enumerable: false });
  Object.defineProperty(window, '__DISPATCHER__', fixed(dispatch));
  Object.defineProperty(window, '__BATCH_DISPATCHER__', fixed(dispatchBatch));
  Object.defineProperty(window, 'vellumaxShell', fixed(Object.freeze({ invoke, listen })));
  window.alert = alert;
  window.confirm = confirm;
})();
)JS";

void replace_all(std::string &text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

} // namespace

std::string json_text(const json &value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string json_literal(const json &value) {
    std::string text = json_text(value);
    // Both separators end a line in older script grammars; "</" could end an enclosing element.
    replace_all(text, "\xE2\x80\xA8", "\\u2028");
    replace_all(text, "\xE2\x80\xA9", "\\u2029");
    replace_all(text, "</", "<\\/");
    return text;
}

std::string event_dispatch_script(std::string_view name, const json &payload) {
    std::string script = "window.";
    script += event_dispatcher_name;
    script += " && window.";
    script += event_dispatcher_name;
    script += "(";
    script += json_literal(json(std::string(name)));
    script += ", ";
    script += json_literal(payload);
    script += ");";
    return script;
}

std::string event_batch_json(std::span<const PendingEvent> events) {
    std::size_t size = 2;
    for (const auto &event : events) {
        size += event.name_literal.size() + event.payload_literal.size() + 2;
    }
    std::string text;
    text.reserve(size);
    text += '[';
    bool first = true;
    for (const auto &event : events) {
        if (!first) {
            text += ',';
        }
        first = false;
        text += event.name_literal;
        text += ',';
        text += event.payload_literal;
    }
    text += ']';
    return text;
}

std::string bridge_script(std::string_view token) {
    std::string script(bridge_source);
    replace_all(script, "__TOKEN__", json_literal(json(std::string(token))));
    replace_all(script, "__HANDLER__", std::string(message_handler_name));
    replace_all(script, "__BATCH_DISPATCHER__", std::string(event_batch_dispatcher_name));
    replace_all(script, "__DISPATCHER__", std::string(event_dispatcher_name));
    return script;
}

} // namespace vellumax::shell
