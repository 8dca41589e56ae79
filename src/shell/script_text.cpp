#include "shell/script_text.hpp"

#include "shell/shell.hpp"
#include "shell/transfers.hpp"

namespace vellumax::shell {

namespace {

using nlohmann::json;

constexpr std::string_view bridge_source = R"JS((() => {
  'use strict';
  const token = __TOKEN__;
  const origin = __ORIGIN__;
  const tokenHeader = __TOKEN_HEADER__;
  const inlineLimit = __INLINE_LIMIT__;
  // UTF-16 units per uploaded part: each part is encoded in a task of its own, so a large text
  // never holds the page for long.
  const partLength = 1 << 18;
  const handler = window.webkit.messageHandlers.__HANDLER__;
  const post = handler.postMessage.bind(handler);
  // Taken before any page script runs, so that the page cannot step between the bridge and them.
  const nativeFetch = typeof window.fetch === 'function' ? window.fetch.bind(window) : null;
  const stringify = JSON.stringify;
  const parseJson = JSON.parse;
  const Decoder = window.TextDecoder;
  const Encoder = window.TextEncoder;
  const cryptoObject = window.crypto;
  const getRandomValues = cryptoObject ? cryptoObject.getRandomValues.bind(cryptoObject) : null;
  const listeners = new Map();
  let nextListenerId = 1;
  // The listeners as they stand, taken again only after one is added or removed: a fast tool
  // sends an event per line, and copying the map for each cost more than the listeners.
  let listenersShot = null;
  const changeListeners = (change) => {
    change();
    listenersShot = null;
  };
  const currentListeners = () => (listenersShot ??= [...listeners]);

  // Every rejection of a call is a text.
  function text(error) {
    try {
      if (typeof error === 'string') return error;
      if (error && typeof error.message === 'string') return error.message;
      return String(error);
    } catch (_) {
      return 'The call failed';
    }
  }

  function randomName() {
    const bytes = new Uint8Array(16);
    getRandomValues(bytes);
    let name = '';
    for (const byte of bytes) name += (byte < 16 ? '0' : '') + byte.toString(16);
    return name;
  }

  function nextTask() {
    return new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        resolve();
      };
      channel.port2.postMessage(null);
    });
  }

  function sendPart(name, index, body) {
    return nativeFetch(origin + '/.upload/' + name + '/' + index,
      { method: 'POST', headers: { [tokenHeader]: token }, body, cache: 'no-store' })
      .then((response) => {
        if (!response.ok) throw new Error('The desktop shell did not take the content');
      });
  }

  // A text given as an array of strings (the text is their concatenation), so that a page that
  // builds a large text in pieces need not join it in one task.
  function isTextPieces(value) {
    if (!Array.isArray(value) || value.length === 0) return false;
    for (const piece of value) if (typeof piece !== 'string') return false;
    return true;
  }

  // Hands a large content to the shell through the page's own scheme, as UTF-8 bytes in parts.
  async function upload(content) {
    const name = randomName();
    const sends = [];
    if (typeof content !== 'string' && !Array.isArray(content)) {
      sends.push(sendPart(name, 0, content));
    } else {
      const encoder = new Encoder();
      const pieces = typeof content === 'string' ? [content] : content;
      let carried = '';
      for (let index = 0; index < pieces.length; index += 1) {
        let text = carried + pieces[index];
        carried = '';
        const more = index + 1 < pieces.length;
        const tail = text.charCodeAt(text.length - 1);
        if (more && tail >= 0xD800 && tail <= 0xDBFF) { // a pair split between two pieces
          carried = text.slice(-1);
          text = text.slice(0, -1);
        }
        for (let start = 0; start < text.length;) {
          let end = Math.min(start + partLength, text.length);
          const last = text.charCodeAt(end - 1);
          if (end < text.length && last >= 0xD800 && last <= 0xDBFF) end -= 1; // keep pairs whole
          sends.push(sendPart(name, sends.length, encoder.encode(text.slice(start, end))));
          start = end;
          if (start < text.length || more) await nextTask();
        }
      }
      if (sends.length === 0) sends.push(sendPart(name, 0, new Uint8Array(0)));
    }
    await Promise.all(sends);
    return { name, parts: sends.length };
  }

  // A large reply waits in the shell; its bytes are decoded here as the shell would (a leading
  // U+FEFF kept, each ill-formed sequence one U+FFFD).
  function fetchTransfer(answer) {
    return nativeFetch(origin + '/.transfer/' + answer.transfer,
      { headers: { [tokenHeader]: token }, cache: 'no-store' })
      .then((response) => {
        if (!response.ok) throw new Error('The desktop shell did not hand over the reply');
        return response.arrayBuffer();
      })
      .then((buffer) => {
        const decoded = new Decoder('utf-8', { ignoreBOM: true }).decode(buffer);
        return answer.form === 'json' ? parseJson(decoded) : decoded;
      });
  }

  function send(message) {
    return new Promise((resolve, reject) => {
      let pending;
      try {
        pending = post(message);
      } catch (error) {
        reject(text(error));
        return;
      }
      Promise.resolve(pending).then((answer) => {
        if (answer && answer.ok === true && typeof answer.transfer === 'string') {
          fetchTransfer(answer).then(resolve, (error) => reject(text(error)));
        } else if (answer && answer.ok === true) {
          resolve(answer.value === undefined ? null : answer.value);
        } else if (answer && answer.ok === false) {
          reject(typeof answer.error === 'string' ? answer.error : text(stringify(answer.error)));
        } else {
          reject('The desktop shell did not answer ' + message.cmd);
        }
      }, (error) => reject(text(error)));
    });
  }

  // Calls reach the shell in the order in which they were made: while an upload is under way,
  // later calls wait for its call to be posted first.
  let waiting = null;
  function ordered(ready, message) {
    if (waiting === null && ready === null) return send(message);
    let answer = null;
    const posted = Promise.all([waiting, ready]).then(() => {
      answer = send(message);
    });
    const gate = posted.then(() => undefined, () => undefined);
    waiting = gate;
    gate.then(() => {
      if (waiting === gate) waiting = null;
    });
    return posted.then(() => answer, (error) => Promise.reject(text(error)));
  }

  function invoke(cmd, args) {
    if (typeof cmd !== 'string') {
      return Promise.reject('invoke needs a command name');
    }
    const message = { token, cmd };
    let content = null;
    let uploadAs = null;
    try {
      let sent = args === undefined ? {} : args;
      if (ArrayBuffer.isView(sent) || sent instanceof ArrayBuffer) {
        content = ArrayBuffer.isView(sent)
          ? new Uint8Array(sent.buffer, sent.byteOffset, sent.byteLength) : new Uint8Array(sent);
        uploadAs = 'bytes';
      } else {
        if (cmd === 'write_file' && sent !== null && typeof sent === 'object' &&
            ((typeof sent.content === 'string' && sent.content.length > inlineLimit) ||
             isTextPieces(sent.content))) {
          content = sent.content;
          uploadAs = 'content';
          sent = Object.assign({}, sent);
          delete sent.content;
        }
        // JSON, as the shell reads it: members that hold no JSON value (a function, a Symbol,
        // undefined) are left out, and what cannot be written at all rejects the call.
        const json = stringify(sent);
        if (json !== undefined) message.args = json;
      }
    } catch (error) {
      return Promise.reject(text(error));
    }
    const ready = content === null ? null : upload(content).then((done) => {
      message.upload = done.name;
      message.uploadAs = uploadAs;
      message.uploadParts = done.parts;
    });
    return ordered(ready, message);
  }

  async function listen(event, handler) {
    if (typeof handler !== 'function') {
      throw new TypeError('listen needs a handler function');
    }
    const name = String(event);
    const id = nextListenerId++;
    changeListeners(() => listeners.set(id, { name, handler }));
    try {
      await invoke('plugin:event|listen', { event: name, id });
    } catch (error) {
      changeListeners(() => listeners.delete(id));
      throw error;
    }
    let active = true;
    return () => {
      if (!active) {
        return Promise.resolve();
      }
      active = false;
      changeListeners(() => listeners.delete(id));
      return invoke('plugin:event|unlisten', { event: name, id }).then(() => undefined, () => undefined);
    };
  }

  function dispatch(name, payload) {
    // A listener added meanwhile waits for the next event; one removed meanwhile is not called.
    for (const [id, listener] of currentListeners()) {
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
    replace_all(script, "__ORIGIN__", json_literal(json(std::string(page_origin))));
    replace_all(script, "__TOKEN_HEADER__", json_literal(json(std::string(token_header))));
    replace_all(script, "__INLINE_LIMIT__", std::to_string(inline_limit));
    return script;
}

} // namespace vellumax::shell
