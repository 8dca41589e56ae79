// Checks the page files linked into the program (built as its own test binary, because the core
// unit tests do not link the generated table).
#include "context/app_context.hpp"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace vellumax::context {
namespace {

// Returns the decoded body that lookup_asset resolves for key in the linked table. A failed lookup
// becomes an empty string, so it shows up as a mismatch of content.
std::string body_of(std::string_view key) {
    const auto response = lookup_asset(embedded_assets(), key);
    return response ? response->body : std::string();
}

// Every match of `pattern`'s first group in `text`.
std::vector<std::string> references(const std::string &text, const std::regex &pattern) {
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
         it != std::sregex_iterator(); ++it) {
        out.push_back((*it)[1].str());
    }
    return out;
}

// Checking the count first rules out extra entries. Each role's pattern must then match exactly
// one key, and the patterns differ in prefix or extension, so the seven entries and the seven
// roles pair up one to one.
TEST(EmbeddedAssets, AreTheSevenPageFiles) {
    struct Role {
        std::string name;
        std::regex key;
        std::string content_type;
    };
    // Each hash is eight characters drawn from letters, digits, underscore and hyphen.
    const std::string hash = "[A-Za-z0-9_-]{8}";
    const std::vector<Role> roles = {
        {"page", std::regex("/index\\.html"), "text/html"},
        {"page module", std::regex("/assets/index-" + hash + "\\.js"), "text/javascript"},
        {"page style sheet", std::regex("/assets/index-" + hash + "\\.css"), "text/css"},
        {"shell module", std::regex("/assets/vendor-" + hash + "\\.js"), "text/javascript"},
        {"Monaco module", std::regex("/assets/monaco-" + hash + "\\.js"), "text/javascript"},
        {"Monaco style sheet", std::regex("/assets/monaco-" + hash + "\\.css"), "text/css"},
        {"codicon font", std::regex("/assets/codicon-" + hash + "\\.ttf"), "font/ttf"},
    };
    const auto assets = embedded_assets();
    ASSERT_EQ(assets.size(), roles.size());
    for (const Role &role : roles) {
        SCOPED_TRACE(role.name);
        std::vector<std::string_view> matches;
        for (const Asset &asset : assets) {
            if (std::regex_match(std::string(asset.key), role.key)) {
                matches.push_back(asset.key);
            }
        }
        ASSERT_EQ(matches.size(), 1U);
        const auto response = lookup_asset(assets, matches[0]);
        ASSERT_TRUE(response.has_value());
        EXPECT_FALSE(response->body.empty());
        EXPECT_EQ(response->content_type, role.content_type);
    }
    // Comparing data pointers shows that build_app_context with no argument refers to this same
    // linked table rather than a copy.
    EXPECT_EQ(build_app_context().assets.data(), assets.data());
}

TEST(EmbeddedAssets, EveryReferenceNamesAnEntry) {
    std::set<std::string> keys;
    for (const Asset &asset : embedded_assets()) {
        keys.emplace(asset.key);
    }
    std::map<std::string, std::string> by_prefix; // "monaco.css" -> key
    for (const std::string &key : keys) {
        // Searching from index 8 skips "/assets/". For example, in "/assets/monaco-AbCd1234.css"
        // the dash is at 14, so substr(8, 6) gives "monaco", and adding the text from the last dot
        // gives "monaco.css". "/index.html" has no dash and is skipped.
        const auto dash = key.find('-', 8); // base names have no hyphen; hashes may
        const auto dot = key.rfind('.');
        if (key.starts_with("/assets/") && dash != std::string::npos) {
            by_prefix[key.substr(8, dash - 8) + key.substr(dot)] = key;
        }
    }

    const std::string html = body_of("/index.html");
    // Captures the path after "./" in src and href attributes, so each relative reference can be
    // looked up as a table key.
    const auto html_refs = references(html, std::regex(R"re((?:src|href)="\.(/assets/[^"]+)")re"));
    EXPECT_EQ(html_refs.size(), 5U) << "one module script, two preloads, two style sheets";
    for (const std::string &ref : html_refs) {
        EXPECT_TRUE(keys.contains(ref)) << "index.html refers to " << ref;
    }

    const std::string module = body_of(by_prefix["index.js"]);
    // Imports are written relative to the module's own folder, such as "./vendor-….js", so the
    // captured "/vendor-….js" needs "/assets" put in front.
    const auto imports = references(module, std::regex(R"re(from\s*"\.(/[^"]+)")re"));
    std::set<std::string> imported;
    for (const std::string &ref : imports) {
        imported.insert("/assets" + ref);
    }
    EXPECT_TRUE(imported.contains(by_prefix["vendor.js"]));
    EXPECT_TRUE(imported.contains(by_prefix["monaco.js"]));

    const std::string css = body_of(by_prefix["monaco.css"]);
    // Font URLs inside url(), with or without quotes; each must name the one codicon entry.
    const auto fonts = references(css, std::regex(R"re(url\(["']?\.(/[^)"']+\.ttf))re"));
    ASSERT_FALSE(fonts.empty());
    for (const std::string &ref : fonts) {
        EXPECT_EQ("/assets" + ref, by_prefix["codicon.ttf"]);
    }

    // An unknown path of the origin is the page itself.
    EXPECT_EQ(body_of("/no/such/file"), html);
    // An empty path also falls back to the page.
    EXPECT_EQ(body_of(""), html);
}

} // namespace
} // namespace vellumax::context
