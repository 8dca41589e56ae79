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
    ScriptContext() : context_(jsc_context_new()) {
        run(R"(
            globalThis.window = globalThis;
            globalThis.posted = [];
            globalThis.webkit = { messageHandlers: { vellumax: {
                postMessage(message) { posted.push(message); return new Promise(() => {}); } } } };
        )");
    }
    ScriptContext(const ScriptContext &) = delete;
    ScriptContext &operator=(const ScriptContext &) = delete;
    ~ScriptContext() { g_object_unref(context_); }

    /// Runs `script`; returns the JSON text of its value, or "exception: <message>".
    std::string run(const std::string &script) {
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
        if (value != nullptr) {
            g_object_unref(value);
        }
        return result;
    }

private:
    JSCContext *context_;
};

struct PayloadCase {
    const char *name;
    json payload;
};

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

TEST(EventScript, PayloadArrivesIntactAndRunsNothing) {
    for (const auto &c : payload_cases()) {
        SCOPED_TRACE(c.name);
        ScriptContext page;
        page.run("window.__vellumaxShellDispatch = (name, payload) => {"
                 " globalThis.received = [name, payload]; };");
        const std::string script = event_dispatch_script("codex-stream", c.payload);
        EXPECT_EQ(script.find("\xE2\x80\xA8"), std::string::npos);
        EXPECT_EQ(script.find("</"), std::string::npos);
        EXPECT_EQ(page.run(script), "");
        EXPECT_EQ(json::parse(page.run("received")), json::array({"codex-stream", c.payload}));
        EXPECT_EQ(page.run("typeof hacked"), "\"undefined\"");
    }
}

TEST(EventScript, EventNameIsDataNotCode) {
    ScriptContext page;
    page.run("window.__vellumaxShellDispatch = (name) => { globalThis.received = name; };");
    const std::string name = "x\"); globalThis.hacked = 1; (\"";
    page.run(event_dispatch_script(name, nullptr));
    EXPECT_EQ(json::parse(page.run("received")), json(name));
    EXPECT_EQ(page.run("typeof hacked"), "\"undefined\"");
}

TEST(EventScript, InvalidUtf8IsReplacedInsteadOfFailing) {
    ScriptContext page;
    page.run("window.__vellumaxShellDispatch = (n, p) => { globalThis.received = p; };");
    page.run(event_dispatch_script("e", json(std::string("ok \xFF\xFE end"))));
    EXPECT_EQ(json::parse(page.run("received")), json("ok \uFFFD\uFFFD end"));
}

TEST(EventScript, PageWithoutDispatcherIsLeftAlone) {
    ScriptContext page;
    EXPECT_EQ(page.run(event_dispatch_script("request-close", nullptr)), "");
}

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
            EXPECT_EQ(json::parse(posted[0]["args"].get<std::string>()), c.expected_message["args"]);
        }
    }
}

TEST(BridgeScript, ShellObjectCannotBeReplacedByThePage) {
    ScriptContext page;
    page.run(bridge_script("t"));
    page.run("try { window.vellumaxShell = { invoke() { return 'fake'; } }; } catch (e) {}");
    EXPECT_EQ(page.run("typeof vellumaxShell.listen"), "\"function\"");
    EXPECT_EQ(page.run("Object.isFrozen(vellumaxShell)"), "true");
}

} // namespace
} // namespace vellumax::shell
