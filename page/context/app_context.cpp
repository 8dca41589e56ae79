/*
 * Serves the page's embedded files and describes the application. A request path is normalised to
 * a table key and looked up as given, then with ".html", then with "/index.html", and finally as
 * "/index.html". The chosen entry's Brotli stream is decompressed on every call, and its content
 * type comes from the key's extension. build_app_context pairs a caller's asset table with
 * constant identity, window and permission settings and a 16 by 16 RGBA icon computed at compile
 * time. The context only holds views: the asset table must outlive it, while the other spans point
 * at static arrays in this file.
 */
#include "context/app_context.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace vellumax::context {

namespace {

constexpr std::string_view kIndexKey = "/index.html";

constexpr std::string_view kWindows[] = {"main"};

constexpr std::string_view kPermissions[] = {
    "core:default",   "core:event:default", "core:event:allow-listen", "core:event:allow-emit",
    "dialog:default", "dialog:allow-open",  "dialog:allow-save",
};

constexpr int kIconSize = 16;

// A rounded dark-teal tile with a light "V": drawn once at compile time.
constexpr std::array<std::uint8_t, kIconSize * kIconSize * 4> make_icon() {
    // Zero-filled, so the four skipped corner pixels keep alpha 0.
    std::array<std::uint8_t, kIconSize * kIconSize * 4> px{};
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            // Four bytes per pixel, row by row: pixel x 2, y 1 starts at byte (1 * 16 + 2) * 4 =
            // 72.
            auto *p = &px[static_cast<std::size_t>((y * kIconSize + x) * 4)];
            const bool corner = (x == 0 || x == kIconSize - 1) && (y == 0 || y == kIconSize - 1);
            if (corner) {
                continue; // transparent
            }
            // The two strokes of the V meet at the bottom centre (x 7..8, y 12).
            const int left = 3 + (y - 3) / 2;   // left stroke, column at row y
            const int right = 12 - (y - 3) / 2; // right stroke
            const bool stroke = y >= 3 && y <= 12 &&
                                ((x >= left && x <= left + 1) || (x >= right - 1 && x <= right));
            if (stroke) {
                p[0] = 0xF2, p[1] = 0xF7, p[2] = 0xF5;
            } else {
                p[0] = 0x12, p[1] = 0x5E, p[2] = 0x6B;
            }
            p[3] = 0xFF;
        }
    }
    return px;
}

constexpr auto kIcon = make_icon();

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Linear scan; when keys are duplicated, the first match wins.
const Asset *find_asset(std::span<const Asset> assets, std::string_view key) {
    const auto it = std::find_if(assets.begin(), assets.end(),
                                 [key](const Asset &asset) { return asset.key == key; });
    return it == assets.end() ? nullptr : &*it;
}

// "assets/x.js?v=1" -> "/assets/x.js"; "", "/" and "///" -> "" (the page itself).
std::string normalise_request_path(std::string_view path) {
    // Drops everything from the first ? or #: "/docs/?x#y" becomes "/docs/", the slash trimming
    // then leaves "docs", and the key is "/docs".
    path = path.substr(0, path.find_first_of("?#"));
    while (!path.empty() && path.front() == '/') {
        path.remove_prefix(1);
    }
    while (!path.empty() && path.back() == '/') {
        path.remove_suffix(1);
    }
    if (path.empty()) {
        return {};
    }
    std::string key = "/";
    key += path;
    return key;
}

// Frees the decoder on every return path of decompress_brotli.
struct DecoderDeleter {
    void operator()(BrotliDecoderState *state) const { BrotliDecoderDestroyInstance(state); }
};

} // namespace

std::optional<std::string> decompress_brotli(std::span<const std::uint8_t> stream) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) {
        return std::nullopt;
    }
    std::string out;
    std::size_t available_in = stream.size();
    const std::uint8_t *next_in = stream.data();
    // Output passes through one 64 KiB buffer on the stack and is appended after each call.
    std::uint8_t chunk[64 * 1024];
    for (;;) {
        std::size_t available_out = sizeof chunk;
        std::uint8_t *next_out = chunk;
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // Whatever the call wrote to the buffer is appended before the result is checked; on
        // failure the partial text is dropped along with out.
        out.append(reinterpret_cast<const char *>(chunk), sizeof chunk - available_out);
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            // Bytes after the end of the stream mean the entry is not what was stored.
            if (available_in != 0) {
                return std::nullopt;
            }
            return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            // The buffer filled before the stream ended, so the call is repeated with the emptied
            // buffer.
            continue;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT: // the whole stream was given: truncated
        case BROTLI_DECODER_RESULT_ERROR:
        default:
            return std::nullopt;
        }
    }
}

std::string_view content_type_for(std::string_view key) {
    struct Type {
        std::string_view extension;
        std::string_view content_type;
    };
    static constexpr Type kTypes[] = {
        {".html", "text/html"},        {".js", "text/javascript"}, {".mjs", "text/javascript"},
        {".css", "text/css"},          {".ttf", "font/ttf"},       {".woff2", "font/woff2"},
        {".json", "application/json"}, {".svg", "image/svg+xml"},  {".png", "image/png"},
    };
    // Takes the name after the last slash; without a slash, npos + 1 wraps to 0 and the whole key
    // is used. "/a.min.js" matches ".js", while "x.mjs" only matches ".mjs".
    const std::string_view name = key.substr(key.find_last_of('/') + 1);
    for (const Type &type : kTypes) {
        if (ends_with(name, type.extension)) {
            return type.content_type;
        }
    }
    return "application/octet-stream";
}

std::optional<AssetResponse> lookup_asset(std::span<const Asset> assets, std::string_view path) {
    const std::string key = normalise_request_path(path);
    const Asset *asset = nullptr;
    // An empty key, as for "" or "/", skips these tries and goes straight to the index entry.
    // "/settings" tries "/settings", "/settings.html", "/settings/index.html", then "/index.html".
    if (!key.empty()) {
        asset = find_asset(assets, key);
        if (asset == nullptr) {
            asset = find_asset(assets, key + ".html");
        }
        if (asset == nullptr) {
            asset = find_asset(assets, key + "/index.html");
        }
    }
    if (asset == nullptr) {
        asset = find_asset(assets, kIndexKey);
    }
    if (asset == nullptr) {
        return std::nullopt;
    }
    auto body = decompress_brotli(asset->brotli);
    if (!body) {
        return std::nullopt;
    }
    // The type comes from the entry actually found, so a fallback to the index is served as
    // text/html.
    return AssetResponse{std::move(*body), std::string(content_type_for(asset->key))};
}

AppContext build_app_context(std::span<const Asset> assets) {
    return AppContext{
        .identity =
            {
                .product_name = "Vellumax (Beta)",
                .version = "1.0.0",
                .identifier = "com.vellumax.editor",
                .description = "A modern code editor",
            },
        .window =
            {
                .label = "main",
                .url = "index.html",
                .title = "Vellumax - Text editor (Beta)",
                .width = 1200,
                .height = 800,
                .min_width = 800,
                .min_height = 600,
                .resizable = true,
                .visible = true,
                .focused = true,
                .zoom_hotkeys = false,
                .drag_drop = true,
            },
        .capability =
            {
                .identifier = "main-capability",
                .description = "Main capability for Penwix",
                .windows = kWindows,
                .permissions = kPermissions,
            },
        .assets = assets,
        .icon_rgba = kIcon,
        .icon_width = kIconSize,
        .icon_height = kIconSize,
    };
}

} // namespace vellumax::context
