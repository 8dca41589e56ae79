/*
 * Tests asset lookup and decoding against a small table of Brotli streams. lookup_asset maps a
 * request path to a table key through a fixed chain of fallbacks, decodes that entry's stream on
 * every call, and types the body by the resolved key's extension through content_type_for. A
 * stream that fails to decode yields no answer at all, and there is no fallback to the page in
 * that case. build_app_context bundles fixed window, identity and permission settings with the
 * given table and an icon.
 */
#include "context/app_context.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vellumax::context {
namespace {

// Brotli streams made with `brotli -q 11`; the comment above each gives its content.

// "<!doctype html><title>index</title>"
const std::vector<std::uint8_t> kIndex = {0x1f, 0x22, 0x00, 0xf8, 0xa5, 0x5e, 0x78,
                                          0x7a, 0x90, 0x42, 0x28, 0x11, 0x46, 0x37,
                                          0x80, 0x81, 0x0a, 0x72, 0x38, 0x8d, 0x0b};
// "export const answer = 42;\n"
const std::vector<std::uint8_t> kScript = {
    0x8f, 0x0c, 0x80, 0x65, 0x78, 0x70, 0x6f, 0x72, 0x74, 0x20, 0x63, 0x6f, 0x6e, 0x73, 0x74,
    0x20, 0x61, 0x6e, 0x73, 0x77, 0x65, 0x72, 0x20, 0x3d, 0x20, 0x34, 0x32, 0x3b, 0x0a, 0x03};
// "body { margin: 0; }\n"
const std::vector<std::uint8_t> kStyle = {0x8f, 0x09, 0x80, 0x62, 0x6f, 0x64, 0x79, 0x20,
                                          0x7b, 0x20, 0x6d, 0x61, 0x72, 0x67, 0x69, 0x6e,
                                          0x3a, 0x20, 0x30, 0x3b, 0x20, 0x7d, 0x0a, 0x03};
// "\x00\x01\x00\x00font"
const std::vector<std::uint8_t> kFont = {0x1f, 0x07, 0x00, 0xf8, 0xa7, 0x00,
                                         0x02, 0x42, 0x94, 0xb0, 0x45, 0x00};
// "<p>about</p>"
const std::vector<std::uint8_t> kAbout = {0x1f, 0x0b, 0x00, 0xf8, 0x25, 0x79, 0x7c, 0xe0,
                                          0x4a, 0x90, 0x4d, 0xca, 0x86, 0x66, 0x3a, 0x06};
// "<p>guide.html</p>"
const std::vector<std::uint8_t> kGuideHtml = {0x1f, 0x10, 0x00, 0xf8, 0x25, 0x79, 0x7c,
                                              0xe0, 0x52, 0x90, 0x41, 0x36, 0x49, 0x23,
                                              0x56, 0x51, 0x66, 0xa7, 0x6c, 0x01};
// "<p>guide/index.html</p>"
const std::vector<std::uint8_t> kGuideIndex = {0x1f, 0x16, 0x00, 0xf8, 0x25, 0x79, 0x7c,
                                               0xe0, 0x52, 0x90, 0x4d, 0x82, 0x49, 0x23,
                                               0x90, 0x41, 0x28, 0x67, 0xe3, 0xd7, 0x00};
// "<p>docs/index.html</p>"
const std::vector<std::uint8_t> kDocsIndex = {0x8f, 0x0a, 0x80, 0x3c, 0x70, 0x3e, 0x64, 0x6f, 0x63,
                                              0x73, 0x2f, 0x69, 0x6e, 0x64, 0x65, 0x78, 0x2e, 0x68,
                                              0x74, 0x6d, 0x6c, 0x3c, 0x2f, 0x70, 0x3e, 0x03};
// "exact entry"
const std::vector<std::uint8_t> kExact = {0x0f, 0x05, 0x80, 0x65, 0x78, 0x61, 0x63, 0x74,
                                          0x20, 0x65, 0x6e, 0x74, 0x72, 0x79, 0x03};
// ""
const std::vector<std::uint8_t> kEmpty = {0x3f};
// "vellumax " repeated 30000 times (270000 bytes: more than one output chunk)
const std::vector<std::uint8_t> kLarge = {
    0x5f, 0xaf, 0x1e, 0x84, 0xdf, 0x91, 0x3a, 0xf5, 0xb9, 0x0b, 0x57, 0x65, 0x76, 0xc9, 0xd6,
    0x86, 0xd7, 0x20, 0x61, 0x6c, 0x75, 0xe2, 0xb7, 0x60, 0x60, 0x98, 0x05, 0x41, 0x3a, 0x07};

// The plain texts that the comments give for kIndex and kScript, used as the expected bodies.
const std::string kIndexText = "<!doctype html><title>index</title>";
const std::string kScriptText = "export const answer = 42;\n";

// Dropping the last byte makes the stream end early, and decoding must then fail.
std::vector<std::uint8_t> truncated(std::vector<std::uint8_t> stream) {
    stream.pop_back();
    return stream;
}

// Appends two bytes after the end of a complete stream; the tests expect such trailing data to
// make decoding fail.
std::vector<std::uint8_t> with_junk(std::vector<std::uint8_t> stream) {
    stream.push_back(0x00);
    stream.push_back(0x42);
    return stream;
}

// Bytes that the tests expect to fail as a Brotli stream.
const std::vector<std::uint8_t> kGarbage = {0xff, 0xff, 0xff, 0xff, 0x12, 0x34, 0x56, 0x78};

// "/exact.html" reuses kAbout so that a hit on the exact key "/exact" can be told apart from the
// ".html" fallback. "/guide.html" and "/guide/index.html" both exist so that the order of the two
// fallbacks can be seen, while "/docs" has only the index form.
const std::array<Asset, 10> kTable = {{
    {"/index.html", kIndex},
    {"/assets/index-AbCd_1-2.js", kScript},
    {"/assets/index-AbCd_1-2.css", kStyle},
    {"/assets/codicon-Zz9y8X7w.ttf", kFont},
    {"/about.html", kAbout},
    {"/guide.html", kGuideHtml},
    {"/guide/index.html", kGuideIndex},
    {"/docs/index.html", kDocsIndex},
    {"/exact", kExact},
    {"/exact.html", kAbout},
}};

// Traced from the rows, the query string and fragment are cut off, a missing leading slash is
// added, and the exact key is tried first. Next come the path plus ".html" and then plus
// "/index.html", with a trailing slash dropped first. Anything else gets the page. For example,
// "/guide" misses as itself, then finds "/guide.html"; "/exact" hits exactly and is typed
// application/octet-stream because its key has no extension.
TEST(LookupAsset, ResolvesEveryFallbackInOrder) {
    struct Case {
        std::string name;
        std::string path;
        std::string body;
        std::string content_type;
    };
    const std::vector<Case> cases = {
        {"empty path is the page", "", kIndexText, "text/html"},
        {"root is the page", "/", kIndexText, "text/html"},
        {"page by its key", "/index.html", kIndexText, "text/html"},
        {"key without its leading slash", "index.html", kIndexText, "text/html"},
        {"script by its key", "/assets/index-AbCd_1-2.js", kScriptText, "text/javascript"},
        {"script without leading slash", "assets/index-AbCd_1-2.js", kScriptText,
         "text/javascript"},
        {"query string is not part of the key", "/assets/index-AbCd_1-2.js?v=3", kScriptText,
         "text/javascript"},
        {"fragment is not part of the key", "/assets/index-AbCd_1-2.js#top", kScriptText,
         "text/javascript"},
        {"\".html\" appended", "/about", "<p>about</p>", "text/html"},
        {"\"/index.html\" appended", "/docs", "<p>docs/index.html</p>", "text/html"},
        {"trailing slash, then \"/index.html\"", "/docs/", "<p>docs/index.html</p>", "text/html"},
        {"\".html\" is tried before \"/index.html\"", "/guide", "<p>guide.html</p>", "text/html"},
        {"an exact key wins over \".html\"", "/exact", "exact entry", "application/octet-stream"},
        {"unknown path is the page", "/no/such/page", kIndexText, "text/html"},
        {"unknown script is the page, typed as HTML", "/assets/index-XXXXXXXX.js", kIndexText,
         "text/html"},
        {"keys are case-sensitive", "/ABOUT", kIndexText, "text/html"},
        {"a partial key is not a match", "/assets/index-AbCd_1-2", kIndexText, "text/html"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto response = lookup_asset(kTable, c.path);
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->body, c.body);
        EXPECT_EQ(response->content_type, c.content_type);
    }
}

// Only the text after the last dot of the final path segment counts. "/dir.js/README" has no
// extension and gets octet-stream, while "/assets/x.json.js" counts as .js.
TEST(LookupAsset, ContentTypeFollowsTheKeysExtension) {
    struct Case {
        std::string key;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/index.html", "text/html"},
        {"/assets/index-AbCd1234.js", "text/javascript"},
        {"/assets/monaco-AbCd1234.css", "text/css"},
        {"/assets/codicon-AbCd1234.ttf", "font/ttf"},
        {"/data/langs.json", "application/json"},
        {"/img/logo.svg", "image/svg+xml"},
        {"/img/logo.png", "image/png"},
        {"/assets/blob.bin", "application/octet-stream"},
        {"/README", "application/octet-stream"},
        {"/dir.js/README", "application/octet-stream"},
        {"/assets/x.json.js", "text/javascript"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(content_type_for(c.key), c.expected);
    }
    const auto font = lookup_asset(kTable, "/assets/codicon-Zz9y8X7w.ttf");
    ASSERT_TRUE(font.has_value());
    // The explicit length 8 is needed because the literal begins with NUL bytes; without it the
    // string would stop at the first NUL and be empty.
    EXPECT_EQ(font->body, std::string("\x00\x01\x00\x00"
                                      "font",
                                      8));
    EXPECT_EQ(font->content_type, "font/ttf");
}

// Each row must give no value. A failing requested entry does not fall back to the page, and when
// the page itself is corrupt or missing, there is nothing left to fall back to.
TEST(LookupAsset, BadStreamsGiveNoAnswerAndNoFallback) {
    const auto short_script = truncated(kScript);
    const auto long_script = with_junk(kScript);
    const auto short_index = truncated(kIndex);
    struct Case {
        std::string name;
        std::vector<Asset> table;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"garbage in the requested entry", {{"/index.html", kIndex}, {"/a.js", kGarbage}}, "/a.js"},
        {"truncated requested entry", {{"/index.html", kIndex}, {"/a.js", short_script}}, "/a.js"},
        {"bytes after the end of the stream",
         {{"/index.html", kIndex}, {"/a.js", long_script}},
         "/a.js"},
        {"empty stream", {{"/index.html", kIndex}, {"/a.js", {}}}, "/a.js"},
        {"corrupt page reached by fallback", {{"/index.html", short_index}}, "/missing"},
        {"corrupt page reached by empty path", {{"/index.html", kGarbage}}, ""},
        {"table without a page", {{"/a.js", kScript}}, "/missing"},
        {"empty table", {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(lookup_asset(c.table, c.path).has_value());
    }
}

// An empty result is still success. The large stream covers output longer than one chunk: 270000
// bytes are 30000 copies of the 9-byte word, checked in steps of 9. Cutting one byte off it must
// still fail, even though most of the output came out before the cut.
TEST(DecompressBrotli, DecodesWholeStreamsOfEverySize) {
    const auto empty = decompress_brotli(kEmpty);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(*empty, "");

    const auto large = decompress_brotli(kLarge);
    ASSERT_TRUE(large.has_value());
    ASSERT_EQ(large->size(), 270000U);
    for (std::size_t i = 0; i < large->size(); i += 9) {
        ASSERT_EQ(large->compare(i, 9, "vellumax "), 0) << "at offset " << i;
    }
    EXPECT_FALSE(decompress_brotli(truncated(kLarge)).has_value());
}

TEST(LookupAsset, EveryCallReadsTheStoredBytesAgain) {
    // The same key over changed bytes answers with the new bytes: nothing is kept between calls.
    std::vector<std::uint8_t> storage = kScript;
    std::array<Asset, 2> table = {{{"/index.html", kIndex}, {"/a.js", storage}}};
    const auto first = lookup_asset(table, "/a.js");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->body, kScriptText);

    storage = kStyle;
    // The entry is given the bytes again after storage was reassigned, so that the second lookup
    // reads the new contents.
    table[1].brotli = storage;
    const auto second = lookup_asset(table, "/a.js");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->body, "body { margin: 0; }\n");
}

TEST(BuildAppContext, HoldsTheFixedSettings) {
    // Pointer equality at the end shows that the context refers to kTable rather than holding a
    // copy.
    const AppContext ctx = build_app_context(kTable);
    EXPECT_EQ(ctx.identity.product_name, "Vellumax (Beta)");
    EXPECT_EQ(ctx.identity.version, "1.0.0");
    EXPECT_EQ(ctx.identity.identifier, "com.vellumax.editor");
    EXPECT_EQ(ctx.window.label, "main");
    EXPECT_EQ(ctx.window.title, "Vellumax - Text editor (Beta)");
    EXPECT_EQ(ctx.window.url, "index.html");
    EXPECT_EQ(ctx.window.width, 1200);
    EXPECT_EQ(ctx.window.height, 800);
    EXPECT_EQ(ctx.window.min_width, 800);
    EXPECT_EQ(ctx.window.min_height, 600);
    EXPECT_TRUE(ctx.window.resizable && ctx.window.visible && ctx.window.focused);
    EXPECT_FALSE(ctx.window.zoom_hotkeys);
    EXPECT_TRUE(ctx.window.drag_drop);
    EXPECT_EQ(ctx.capability.identifier, "main-capability");
    EXPECT_EQ(ctx.capability.description, "Main capability for Penwix");
    ASSERT_EQ(ctx.capability.windows.size(), 1U);
    EXPECT_EQ(ctx.capability.windows[0], "main");
    const std::vector<std::string_view> permissions(ctx.capability.permissions.begin(),
                                                    ctx.capability.permissions.end());
    EXPECT_EQ(permissions, (std::vector<std::string_view>{
                               "core:default", "core:event:default", "core:event:allow-listen",
                               "core:event:allow-emit", "dialog:default", "dialog:allow-open",
                               "dialog:allow-save"}));
    EXPECT_EQ(ctx.assets.data(), kTable.data());
    EXPECT_EQ(ctx.icon_width, 16);
    EXPECT_EQ(ctx.icon_height, 16);
    // 16 × 16 pixels × 4 bytes (RGBA) = 1024 bytes.
    ASSERT_EQ(ctx.icon_rgba.size(), 16U * 16U * 4U);
    // The icon shows something: opaque pixels of more than one colour.
    std::size_t opaque = 0;
    bool two_colours = false;
    for (std::size_t i = 0; i < ctx.icon_rgba.size(); i += 4) {
        opaque += ctx.icon_rgba[i + 3] == 0xFF ? 1 : 0;
        // Compares each pixel's red byte with that of pixel 17 (offset 68, row 1, column 1 of the
        // 16-wide image); any difference counts as a second colour.
        two_colours = two_colours || ctx.icon_rgba[i] != ctx.icon_rgba[4 * 17];
    }
    // More than 200 of the 256 pixels must be fully opaque.
    EXPECT_GT(opaque, 200U);
    EXPECT_TRUE(two_colours);
}

} // namespace
} // namespace vellumax::context
