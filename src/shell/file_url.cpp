/*
 * Maps file paths to and from URLs of the custom file scheme, and answers a request for such a URL
 * with the file's bytes. serve_file_url runs path_for_file_url, then image_content_type, then
 * opens and reads the file through the Fd owner. So only regular files with an image extension are
 * ever read, and a non-image path is refused before it is opened.
 */
#include "shell/file_url.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <utility>

namespace vellumax::shell {

namespace {

struct ImageType {
    std::string_view extension;
    std::string_view content_type;
};

// Only lowercase extensions are listed, because image_content_type lowers the name's extension
// before comparing: "Photo.JPG" matches "jpg" and gets image/jpeg.
constexpr std::array<ImageType, 7> image_types = {{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"bmp", "image/bmp"},
    {"svg", "image/svg+xml"},
}};

bool unreserved(unsigned char c) {
    return std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.' || c == '~';
}

// Returns the value of one hex digit in either case, or -1, which path_for_file_url treats as a
// bad escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Closes its descriptor when it goes out of scope, so every return of serve_file_url after the
// open releases it. The -1 from a failed open is never closed. Copying is deleted so that no two
// owners close the same descriptor.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    [[nodiscard]] int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

std::string file_url_for_path(std::string_view path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string url(file_url_prefix);
    // A relative or empty path still yields an absolute URL: "a b" becomes the prefix followed by
    // "/a%20b".
    if (path.empty() || path.front() != '/') {
        url += '/';
    }
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (unreserved(c) || c == '/') {
            url += ch;
        } else {
            // Writes the byte as two uppercase hex digits: a space (0x20) becomes "%20", and the
            // byte 0xC3 becomes "%C3".
            url += '%';
            url += digits[c >> 4];
            url += digits[c & 0xF];
        }
    }
    return url;
}

std::optional<std::string> path_for_file_url(std::string_view url) {
    if (!url.starts_with(file_url_prefix)) {
        return std::nullopt;
    }
    std::string_view encoded = url.substr(file_url_prefix.size());
    // Query and fragment are dropped. A "?" or "#" in the path itself arrives encoded and survives
    // as a character.
    encoded = encoded.substr(0, encoded.find_first_of("?#"));
    if (encoded.empty() || encoded.front() != '/') {
        return std::nullopt;
    }
    std::string path;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            path += encoded[i];
            continue;
        }
        // A "%" needs two characters after it. For "/a%4" the index of "%" (2) plus two reaches
        // the size (4), so the URL is refused.
        if (i + 2 >= encoded.size()) {
            return std::nullopt;
        }
        const int high = hex_value(encoded[i + 1]);
        const int low = hex_value(encoded[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    // The path is used as given; "." and ".." segments have no business in an image's URL.
    std::size_t start = 1;
    // Walks each segment after the leading slash. For "/a/../b" the segments are "a", ".." and
    // "b", and the second one refuses the URL. An empty segment from "//" or a trailing "/"
    // passes.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment(path.data() + start, end - start);
        if (segment == "." || segment == "..") {
            return std::nullopt;
        }
        start = end + 1;
    }
    return path;
}

std::optional<std::string> image_content_type(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // No dot, or a dot only at the start of the name as in "/x/.png", gives no extension.
    if (dot == std::string_view::npos || dot == 0) {
        return std::nullopt;
    }
    std::string extension(name.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto &type : image_types) {
        if (type.extension == extension) {
            return std::string(type.content_type);
        }
    }
    return std::nullopt;
}

FileResponse serve_file_url(std::string_view url) {
    const auto path = path_for_file_url(url);
    if (!path) {
        return {404, "text/plain", "Not Found"};
    }
    auto content_type = image_content_type(*path);
    if (!content_type) {
        return {403, "text/plain", "Forbidden"};
    }
    // O_NONBLOCK: a FIFO with an image's name must not hang the main loop.
    const Fd fd(::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    // A directory or device named like an image answers 404, as a missing file does. fstat
    // inspects the descriptor just opened, so the check and the read concern the same file.
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return {404, "text/plain", "Not Found"};
    }
    std::string body;
    // st_size only sizes the reservation. The loop reads until read returns 0, so a file whose
    // size changes meanwhile is still read to its end.
    body.reserve(static_cast<std::size_t>(info.st_size));
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        // A read interrupted by a signal is retried. Any other failure answers 404 and discards
        // what was read.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return {404, "text/plain", "Not Found"};
        }
        if (got == 0) {
            break;
        }
        body.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return {200, std::move(*content_type), std::move(body)};
}

} // namespace vellumax::shell
