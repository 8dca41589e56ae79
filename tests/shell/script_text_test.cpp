/*
 * Evaluates the shell's generated scripts inside a bare JavaScriptCore context and reads the
 * page's globals back as JSON. `ScriptContext` provides `window` and a fake message handler that
 * appends each posted message to `posted`. The handler returns a promise that never settles, so
 * any call that posts stays pending. Single-event dispatch, event batches and the bridge's
 * `alert`, `confirm` and `invoke` are driven this way. The same payload cases feed both the
 * dispatch tests and the batch tests, so each awkward value is checked through both paths.
 */
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>
#include <vector>

#include "shell/script_text.hpp"

namespace vellumax::shell {
namespace {

using nlohmann::json;

/// A bare script context with a `window` and a message handler that records what is posted.
class ScriptContext {
public:
    // `postMessage` records the message and returns a promise that never settles, so a test sees
    // what was sent but never a reply.
    ScriptContext() : context_(jsc_context_new()) {
        run(R"(
            globalThis.window = globalThis;
            globalThis.posted = [];
            globalThis.webkit = { messageHandlers: { vellumax: {
                postMessage(message) { posted.push(message); return new Promise(() => {}); } } } };
        )");
    }
    // Copying is deleted because the destructor unrefs `context_`, and a copy would release it a
    // second time.
    ScriptContext(const ScriptContext &) = delete;
    ScriptContext &operator=(const ScriptContext &) = delete;
    ~ScriptContext() { g_object_unref(context_); }

    /// Runs `script`; returns the JSON text of its value, or "exception: <message>".
    std::string run(const std::string &script) {
        // The exception is read and cleared first so that the next `run` starts clean. An
        // undefined value yields "", and any other value gives compact JSON, so the script
        // `'returned'` comes back as "\"returned\"".
        JSCValue *value =
            jsc_context_evaluate(context_, script.c_str(), static_cast<gssize>(script.size()));
        std::string result;
        if (JSCException *exception = jsc_context_get_exception(context_)) {
            result = std::string("exception: ") + jsc_exception_get_message(exception);
            jsc_context_clear_exception(context_);
        } else if (value != nullptr && !jsc_value_is_undefined(value)) {
            char *text = jsc_value_to_json(value, 0);
            result = text != nullptr ? text : "";
            g_free(text);
        }
        // Each evaluation hands back its own reference to the value, released here even when an
        // exception was thrown.
        if (value != nullptr) {
            g_object_unref(value);
        }
        return result;
    }

private:
    JSCContext *context_;
};

// One named payload; the name labels the failure through `SCOPED_TRACE`.
struct PayloadCase {
    const char *name;
    json payload;
};

// The cases hold characters that could end a string literal, close a script element or break a
// line of JavaScript source. The control-character text is built with an explicit length of 18 so
// that the embedded NUL and the "nul" after it are kept; the `const char*` constructor would stop
// at the NUL.
std::vector<PayloadCase> payload_cases() {
    return {
        {"quotes and backslashes", json("say \"hi\" \\ 'there'")},
        {"closing script tag", json("</script><script>globalThis.hacked = 1</script>")},
        {"line and paragraph separators", json("a\u2028b\u2029c")},
        {"control characters", json(std::string("tab\there\nline\r\0nul", 18))},
        {"non-ASCII text", json("Ünïcödé … 日本語 😀")},
        {"null", json(nullptr)},
        {"nested object", json{{"runId", "r1"}, {"data", "x\"</script>\u2028"}, {"n", 5}}},
        {"array", json::array({1, "two", nullptr, true})},
    };
}

// Each case gets a fresh page whose dispatcher stores its two arguments. The script must evaluate
// without error to undefined, hand over the payload equal after a JSON round trip, and leave
// `hacked` undefined.
TEST(EventScript, PayloadArrivesIntactAndRunsNothing) {
    for (const auto &c : payload_cases()) {
        SCOPED_TRACE(c.name);
        ScriptContext page;
        page.run("window.__vellumaxShellDispatch = (name, payload) => {"
                 " globalThis.received = [name, payload]; };");
        const std::string script = event_dispatch_script("codex-stream", c.payload);
        // These checks apply to the generated text itself, not to what arrives in the page.
        EXPECT_EQ(script.find("\xE2\x80\xA8"), std::string::npos);
        EXPECT_EQ(script.find("</"), std::string::npos);
        EXPECT_EQ(page.run(script), "");
        EXPECT_EQ(json::parse(page.run("received")), json::array({"codex-stream", c.payload}));
        EXPECT_EQ(page.run("typeof hacked"), "\"undefined\"");
    }
}

// The name holds a quote, a closing parenthesis and an assignment; it must reach the dispatcher as
// one plain string while `hacked` stays unset.
TEST(EventScript, EventNameIsDataNotCode) {
    ScriptContext page;
    page.run("window.__vellumaxShellDispatch = (name) => { globalThis.received = name; };");
    const std::string name = "x\"); globalThis.hacked = 1; (\"";
    page.run(event_dispatch_script(name, nullptr));
    EXPECT_EQ(json::parse(page.run("received")), json(name));
    EXPECT_EQ(page.run("typeof hacked"), "\"undefined\"");
}

// The bytes 0xFF and 0xFE are not valid UTF-8; each one becomes U+FFFD in the delivered text
// instead of making the script fail.
TEST(EventScript, InvalidUtf8IsReplacedInsteadOfFailing) {
    ScriptContext page;
    page.run("window.__vellumaxShellDispatch = (n, p) => { globalThis.received = p; };");
    page.run(event_dispatch_script("e", json(std::string("ok \xFF\xFE end"))));
    EXPECT_EQ(json::parse(page.run("received")), json("ok \uFFFD\uFFFD end"));
}

// With no `__vellumaxShellDispatch` defined, the script must neither throw nor yield a value.
TEST(EventScript, PageWithoutDispatcherIsLeftAlone) {
    ScriptContext page;
    EXPECT_EQ(page.run(event_dispatch_script("request-close", nullptr)), "");
}

// Builds a pending event from its name and from the name and payload already written as JSON
// literals, which are the parts that `event_batch_json` assembles.
PendingEvent pending(const std::string &name, const json &payload) {
    return {name, json_literal(json(name)), json_literal(payload)};
}

// One evaluation of a batch calls each listener once per event of its name, in order, with the
// payload as it was sent; a listener that throws stops neither the others nor the batch.
TEST(EventBatchScript, EachListenerGetsEveryEventOfItsNameInOrder) {
    // The fake clock advances 2.5 with every reading, which makes the time the body reports
    // predictable. The silent `console.error` absorbs what the throwing listener produces.
    ScriptContext page;
    page.run(bridge_script("t"));
    page.run(R"(
        let clock = 0;
        globalThis.performance = { now: () => (clock += 2.5) };
        globalThis.got = { a: [], b: [], thrower: 0 };
        vellumaxShell.listen('codex-stream', (e) => got.a.push([e.event, e.payload]));
        vellumaxShell.listen('codex-stream', () => { got.thrower += 1; throw new Error('x'); });
        vellumaxShell.listen('codex-complete', (e) => got.b.push(e.payload));
        globalThis.console = { error() {} };
    )");
    // One `codex-stream` event for each payload case, then one `codex-complete`, then an event
    // that no listener takes; that last one must pass without error.
    std::vector<PendingEvent> batch;
    json expected_a = json::array();
    for (const auto &c : payload_cases()) {
        batch.push_back(pending("codex-stream", c.payload));
        expected_a.push_back(json::array({"codex-stream", c.payload}));
    }
    batch.push_back(pending("codex-complete", json{{"runId", "r"}, {"ok", true}}));
    batch.push_back(pending("nobody-listens", 1));
    // The batch text must be valid JSON on its own.
    const std::string text = event_batch_json(batch);
    EXPECT_TRUE(json::accept(text));
    // As the shell calls it: the function body, the text handed over as the argument `batch`.
    const std::string script = "(function (batch) {" + std::string(event_batch_function_body) +
                               "})(" + json_literal(json(text)) + ")";
    EXPECT_EQ(page.run(script), "2.5"); // the page's time for the batch, for its next size
    const json got = json::parse(page.run("got"));
    EXPECT_EQ(got["a"], expected_a);
    // The throwing listener is still called for every `codex-stream` event, once per payload case,
    // so its throw does not end the batch.
    EXPECT_EQ(got["thrower"], payload_cases().size());
    EXPECT_EQ(got["b"], json::array({json{{"runId", "r"}, {"ok", true}}}));
    EXPECT_EQ(page.run("typeof hacked"), "\"undefined\"");
    // A page without the bridge is left alone.
    ScriptContext bare;
    bare.run("globalThis.performance = { now: () => 1 };");
    // On a page without the bridge, the same script yields 0.
    EXPECT_EQ(bare.run(script), "0");
}

// `alert` posts `plugin:dialog|message` with its argument turned into text and returns at once, so
// the expression after it supplies the value. `confirm` posts `plugin:dialog|confirm` and returns
// a Promise. Calling either one with no argument throws a TypeError and posts nothing.
TEST(BridgeScript, AlertAndConfirmAskTheDialogFacility) {
    struct Case {
        const char *name;
        const char *call;
        json expected_message; // the one message posted, or null for none
        std::string expected_result;
    };
    const std::vector<Case> cases = {
        {"alert with text", "alert('Saved </script>'); 'returned'",
         json{{"cmd", "plugin:dialog|message"}, {"args", {{"message", "Saved </script>"}}}},
         "\"returned\""},
        {"alert converts its argument", "alert(42); 'returned'",
         json{{"cmd", "plugin:dialog|message"}, {"args", {{"message", "42"}}}}, "\"returned\""},
        {"alert of undefined is the text undefined", "alert(undefined); 'returned'",
         json{{"cmd", "plugin:dialog|message"}, {"args", {{"message", "undefined"}}}},
         "\"returned\""},
        {"confirm returns a pending result", "confirm('Discard?') instanceof Promise",
         json{{"cmd", "plugin:dialog|confirm"}, {"args", {{"message", "Discard?"}}}}, "true"},
        {"alert without argument fails",
         "try { alert(); 'shown' } catch (e) { e instanceof TypeError ? 'TypeError' : 'other' }",
         nullptr, "\"TypeError\""},
        {"confirm without argument fails",
         "try { confirm(); 'shown' } catch (e) { e instanceof TypeError ? 'TypeError' : 'other' }",
         nullptr, "\"TypeError\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptContext page;
        // A token containing a quote checks that `bridge_script` writes the token in as data; it
        // must come back unchanged in every message.
        page.run(bridge_script("tok\"en"));
        EXPECT_EQ(page.run(c.call), c.expected_result);
        const json posted = json::parse(page.run("posted"));
        if (c.expected_message.is_null()) {
            EXPECT_TRUE(posted.empty()) << posted.dump();
        } else {
            ASSERT_EQ(posted.size(), 1U) << posted.dump();
            EXPECT_EQ(posted[0]["token"], "tok\"en");
            EXPECT_EQ(posted[0]["cmd"], c.expected_message["cmd"]);
            // The arguments travel as JSON text.
            EXPECT_EQ(json::parse(posted[0]["args"].get<std::string>()),
                      c.expected_message["args"]);
        }
    }
}

// The assignment sits inside `try` because writing to a frozen binding may throw. Afterwards the
// original object must still be in place and frozen.
TEST(BridgeScript, ShellObjectCannotBeReplacedByThePage) {
    ScriptContext page;
    page.run(bridge_script("t"));
    page.run("try { window.vellumaxShell = { invoke() { return 'fake'; } }; } catch (e) {}");
    EXPECT_EQ(page.run("typeof vellumaxShell.listen"), "\"function\"");
    EXPECT_EQ(page.run("Object.isFrozen(vellumaxShell)"), "true");
}

// A call that posts never settles, because of the fake handler, so its outcome is read from
// `posted`. Otherwise the outcome is read from `settled`, which the attached handlers fill. A
// rejection must always carry a string.
TEST(BridgeScript, EveryCallSettlesAndEveryRejectionIsAText) {
    struct Case {
        const char *name;
        const char *call;
        std::string expected; // JSON of what the call settled with, or of the message posted
    };
    // A call that posts shows the message; one that rejects shows ["rejected", type, text].
    const std::vector<Case> cases = {
        {"a command name that is no text", "vellumaxShell.invoke(5)",
         R"(["rejected","string","invoke needs a command name"])"},
        {"no command name at all", "vellumaxShell.invoke()",
         R"(["rejected","string","invoke needs a command name"])"},
        {"a member holding a function is left out, as JSON leaves it",
         "vellumaxShell.invoke('read_file', { path: '/a', hook() {} })",
         R"(["posted","read_file",{"path":"/a"}])"},
        {"a member holding a Symbol is left out",
         "vellumaxShell.invoke('read_file', { path: Symbol('p') })",
         R"(["posted","read_file",{}])"},
        {"an argument object that is a function sends no arguments",
         "vellumaxShell.invoke('create_new_file', () => 1)",
         R"(["posted","create_new_file",null])"},
        {"a value JSON cannot write rejects with a text",
         "vellumaxShell.invoke('read_file', { path: 10n })", R"(["rejected","string"])"},
        {"an argument object that refers to itself rejects with a text",
         "(() => { const a = {}; a.self = a; return vellumaxShell.invoke('read_file', a); })()",
         R"(["rejected","string"])"},
        {"a command name with U+0000 is sent whole", "vellumaxShell.invoke('quit_app\\u0000')",
         R"(["posted","quit_app\u0000",{}])"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptContext page;
        page.run(bridge_script("t"));
        page.run(
            std::string("globalThis.settled = null; (") + c.call +
            ").then((v) => { settled = ['resolved', v]; },"
            " (e) => { settled = ['rejected', typeof e, typeof e === 'string' ? e : null]; });");
        const json posted = json::parse(page.run("posted"));
        json outcome;
        if (!posted.empty()) {
            ASSERT_EQ(posted.size(), 1U);
            // When a message has no `args` member, the outcome shows null, as in the case where
            // the argument object is a function.
            const json args = posted[0].contains("args")
                                  ? json::parse(posted[0]["args"].get<std::string>())
                                  : json(nullptr);
            outcome = json::array({"posted", posted[0]["cmd"], args});
        } else {
            outcome = json::parse(page.run("settled"));
            // When the expected outcome has two elements, the engine's own message is dropped:
            // ["rejected","string","<engine text>"] becomes ["rejected","string"].
            if (outcome.size() == 3 && json::parse(c.expected).size() == 2) {
                outcome.erase(2); // the engine's own wording of the failure
            }
        }
        EXPECT_EQ(outcome, json::parse(c.expected));
    }
}

// The fake `fetch` records each upload and resolves only when the test calls `done()`. The fixed
// `getRandomValues` makes the upload name repeatable, and the `TextEncoder` maps each character
// code to one byte.
TEST(BridgeScript, CallsAfterALargeWriteWaitUntilItIsPosted) {
    ScriptContext page;
    // Just enough of the page's world for an upload: fetch, TextEncoder and random values.
    page.run(R"(
        globalThis.crypto = { getRandomValues(a) { a.fill(7); return a; } };
        globalThis.TextEncoder = class { encode(s) { return Uint8Array.from(s, (c) => c.charCodeAt(0)); } };
        globalThis.uploads = [];
        globalThis.fetch = (url, init) => new Promise((resolve) => {
            uploads.push({ url, method: init.method, token: init.headers['X-Vellumax-Token'],
                           size: init.body.length, done: () => resolve({ ok: true }) });
        });
    )");
    page.run(bridge_script("tok"));
    // Here a write with 70000 characters of content takes the upload path through `fetch`, and the
    // read that follows is queued behind it.
    page.run("vellumaxShell.invoke('write_file', { path: '/a', content: 'x'.repeat(70000) });"
             "vellumaxShell.invoke('read_file', { path: '/a' });");
    // The content is on its way; the read must not overtake the write it follows.
    EXPECT_EQ(page.run("posted.length"), "0");
    EXPECT_EQ(json::parse(page.run("uploads.map((u) => [u.method, u.token, u.size])")),
              json::parse(R"([["POST","tok",70000]])"));
    // The upload URL is `/.upload/`, then 32 hex digits, then `/0`, the index of the only part.
    EXPECT_EQ(page.run("/\\/\\.upload\\/[0-9a-f]{32}\\/0$/.test(uploads[0].url)"), "true");
    // Resolving the upload releases the queue. The write is posted with `content` removed from its
    // arguments and named in `uploadAs`, together with `uploadParts` 1, and then the read is
    // posted.
    page.run("uploads[0].done();");
    const json posted = json::parse(page.run("posted"));
    ASSERT_EQ(posted.size(), 2U) << posted.dump();
    EXPECT_EQ(posted[0]["cmd"], "write_file");
    EXPECT_EQ(json::parse(posted[0]["args"].get<std::string>()), json::parse(R"({"path":"/a"})"));
    EXPECT_EQ(posted[0]["uploadAs"], "content");
    EXPECT_EQ(posted[0]["uploadParts"], 1);
    EXPECT_EQ(posted[1]["cmd"], "read_file");
}

} // namespace
} // namespace vellumax::shell
