#pragma once

// Large bodies that cross between the page and the shell through the page's own scheme instead of
// the command channel, where every value is copied and converted several times. Replies wait here
// under a one-time random name until the page fetches them; uploads of the page wait here, in
// parts, until the call that names them arrives on the command channel. No GTK here.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumax::shell {

/// Paths of the page's scheme (below its origin) that the bridge uses.
inline constexpr std::string_view transfer_path = "/.transfer/";
inline constexpr std::string_view upload_path = "/.upload/";
/// The request header that must hold the channel's token.
inline constexpr std::string_view token_header = "X-Vellumax-Token";
/// Bodies up to this size travel inside the command channel's own messages.
inline constexpr std::size_t inline_limit = 64 * 1024;
/// The most parts one upload may have, and the largest part.
inline constexpr std::size_t max_upload_parts = 1u << 16;
inline constexpr std::size_t max_upload_part = 64u * 1024 * 1024;

/// A name that cannot be guessed: 128 random bits in hexadecimal.
[[nodiscard]] std::string random_name();

/// Whether `name` has the form of `random_name()` (so it can stand in a path).
[[nodiscard]] bool is_transfer_name(std::string_view name);

class Transfers {
public:
    /// Every page load starts a new generation; what belongs to an older one is dropped.
    [[nodiscard]] std::uint64_t generation() const;
    /// On a new page: drops every waiting body.
    void new_generation();

    /// Keeps `body` for one fetch and returns its name; none when `generation` is over.
    [[nodiscard]] std::optional<std::string> put(std::uint64_t generation, std::string body);
    /// The body under `name`, removed; none when there is none.
    [[nodiscard]] std::optional<std::string> take(std::string_view name);

    /// Adds part `index` of upload `name`. False when the part is a duplicate or out of bounds.
    bool add_part(std::string_view name, std::size_t index, std::string part);
    /// The parts 0..count-1 of upload `name`, removed; none unless all of them (and no others)
    /// have arrived. The upload is dropped either way.
    [[nodiscard]] std::optional<std::vector<std::string>> take_upload(std::string_view name,
                                                                      std::size_t count);

private:
    mutable std::mutex mutex_;
    std::uint64_t generation_ = 0;
    std::map<std::string, std::string, std::less<>> replies_;
    std::map<std::string, std::map<std::size_t, std::string>, std::less<>> uploads_;
};

/// The parts of an upload as one text, in order.
[[nodiscard]] std::string join_parts(std::vector<std::string> parts);

} // namespace vellumax::shell
