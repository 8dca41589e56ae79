#pragma once

// The application context: the constant description the shell is built from.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vellumax::context {

/// One embedded page file, stored as one Brotli stream.
struct Asset {
    std::string_view key; // "/index.html", "/assets/index-AbCd1234.js", ...
    std::span<const std::uint8_t> brotli;
};

struct Identity {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
    std::string_view description;
};

struct WindowSettings {
    std::string_view label;
    std::string_view url; // the asset the window shows
    std::string_view title;
    int width;
    int height;
    int min_width;
    int min_height;
    bool resizable;
    bool visible;
    bool focused;
    bool zoom_hotkeys;
    bool drag_drop;
};

struct Capability {
    std::string_view identifier;
    std::string_view description;
    std::span<const std::string_view> windows;
    std::span<const std::string_view> permissions; // in their order
};

struct AppContext {
    Identity identity;
    WindowSettings window;
    Capability capability;
    std::span<const Asset> assets;
    std::span<const std::uint8_t> icon_rgba; // 16 x 16 RGBA
    int icon_width;
    int icon_height;
};

/// Builds the complete context from constants; the assets are the ones linked into the program.
/// Defined in `vellumax_assets`, beside the generated table.
[[nodiscard]] AppContext build_app_context();

/// The same constants around a given asset table (the core's half, which tests can call).
[[nodiscard]] AppContext build_app_context(std::span<const Asset> assets);

/// Content type of a served file, chosen by the extension of its key.
[[nodiscard]] std::string_view content_type_for(std::string_view key);

/// Decompresses one whole Brotli stream; none when it is corrupt, truncated or followed by junk.
[[nodiscard]] std::optional<std::string> decompress_brotli(std::span<const std::uint8_t> stream);

/// The seven page files linked into the executable (generated at build time).
[[nodiscard]] std::span<const Asset> embedded_assets();

/// A served page file.
struct AssetResponse {
    std::string body;
    std::string content_type;
};

/// Answers one request path of the page's origin from `assets`: an empty path means
/// "index.html"; a path not in the table is tried with ".html", then "/index.html" appended,
/// and finally answered with "index.html". Decompresses on every call; nothing is cached.
/// The path may come with or without its leading "/"; a query ("?...") or fragment ("#...")
/// does not take part in the lookup. None when the chosen entry cannot be decompressed.
[[nodiscard]] std::optional<AssetResponse> lookup_asset(std::span<const Asset> assets,
                                                        std::string_view path);

} // namespace vellumax::context
