/*
 * Keeps the large bodies that pass between page and shell in two maps behind one mutex, keyed by
 * random 32-digit hexadecimal names, with a generation counter that a page load bumps. A caller
 * reads `generation()` first, produces its body, then `put`s it under that generation, so a body
 * made for a page that has since reloaded is refused; `take` hands it out once and erases it.
 * Upload parts gather per name by index, and `take_upload` releases them only as the full run
 * 0..count-1, ready for `join_parts`.
 */
#include "shell/transfers.hpp"

#include <random>
#include <utility>

namespace vellumax::shell {

// Four 32-bit draws give eight hex digits each, low nibble first, so the name always has 32
// characters from "0-9a-f": exactly the form `is_transfer_name` accepts.
std::string random_name() {
    static constexpr char digits[] = "0123456789abcdef";
    std::random_device device;
    std::string name;
    name.reserve(32);
    for (int word = 0; word < 4; ++word) {
        std::uint32_t bits = device();
        for (int i = 0; i < 8; ++i) {
            // E.g. bits 0x0000001A append 'a', then '1', then six '0'.
            name += digits[bits & 0xF];
            bits >>= 4;
        }
    }
    return name;
}

// Only lowercase digits pass, so a name with 'A' or any path character is refused before it
// reaches the maps.
bool is_transfer_name(std::string_view name) {
    if (name.size() != 32) {
        return false;
    }
    for (const char c : name) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

std::uint64_t Transfers::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

// The old maps are swapped into locals under the lock and freed when those locals go out of scope
// after the lock is released, so large bodies are not destroyed while other threads wait on the
// mutex.
void Transfers::new_generation() {
    std::map<std::string, std::string, std::less<>> replies;
    std::map<std::string, std::map<std::size_t, std::string>, std::less<>> uploads;
    {
        std::lock_guard lock(mutex_);
        ++generation_;
        replies.swap(replies_);
        uploads.swap(uploads_);
    }
}

std::optional<std::string> Transfers::put(std::uint64_t generation, std::string body) {
    // The name is drawn before locking, so `std::random_device` is not read while the mutex is
    // held.
    std::string name = random_name();
    std::lock_guard lock(mutex_);
    // A page load happened after the caller read the generation: the body is dropped rather than
    // kept for a page that will never fetch it.
    if (generation != generation_) {
        return std::nullopt;
    }
    replies_.insert_or_assign(name, std::move(body));
    return name;
}

std::optional<std::string> Transfers::take(std::string_view name) {
    std::lock_guard lock(mutex_);
    const auto found = replies_.find(name);
    if (found == replies_.end()) {
        return std::nullopt;
    }
    std::string body = std::move(found->second);
    replies_.erase(found);
    return body;
}

bool Transfers::add_part(std::string_view name, std::size_t index, std::string part) {
    // The bounds are checked before locking; an out-of-range index or oversized part never creates
    // an upload entry.
    if (!is_transfer_name(name) || index >= max_upload_parts || part.size() > max_upload_part) {
        return false;
    }
    std::lock_guard lock(mutex_);
    auto &parts = uploads_[std::string(name)];
    // `emplace` keeps the first part under an index; a second part with the same index is refused,
    // giving false.
    return parts.emplace(index, std::move(part)).second;
}

std::optional<std::vector<std::string>> Transfers::take_upload(std::string_view name,
                                                               std::size_t count) {
    std::map<std::size_t, std::string> parts;
    {
        std::lock_guard lock(mutex_);
        const auto found = uploads_.find(name);
        if (found == uploads_.end()) {
            // An upload of zero parts never sends a part, so finding no entry is its one valid
            // form.
            return count == 0 ? std::optional<std::vector<std::string>>(std::vector<std::string>{})
                              : std::nullopt;
        }
        parts = std::move(found->second);
        uploads_.erase(found);
    }
    // Indexes are unique, so `count` parts whose largest index is count-1 are exactly 0..count-1.
    if (parts.size() != count || (count > 0 && parts.rbegin()->first != count - 1)) {
        // E.g. count 3 with parts {0, 2, 5}: the size matches but the largest index is 5, so it is
        // refused. The entry is already erased, so the parts must all be sent again.
        return std::nullopt;
    }
    std::vector<std::string> ordered;
    ordered.reserve(count);
    // The map iterates in ascending index, so parts come out in upload order.
    for (auto &[index, part] : parts) {
        ordered.push_back(std::move(part));
    }
    return ordered;
}

std::string join_parts(std::vector<std::string> parts) {
    // A single part is moved out whole, without a copy.
    if (parts.size() == 1) {
        return std::move(parts.front());
    }
    std::size_t total = 0;
    for (const auto &part : parts) {
        total += part.size();
    }
    std::string joined;
    // Reserving the summed size lets every append fit without the string growing again.
    joined.reserve(total);
    for (const auto &part : parts) {
        joined += part;
    }
    return joined;
}

} // namespace vellumax::shell
