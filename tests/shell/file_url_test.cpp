#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "shell/file_url.hpp"

namespace vellumax::shell {
namespace {

namespace fs = std::filesystem;

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "vellumax-file-url-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    [[nodiscard]] const fs::path &path() const { return path_; }
    fs::path write(const std::string &name, const std::string &bytes) const {
        const fs::path file = path_ / name;
        // Binary mode keeps embedded NUL bytes.
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

private:
    fs::path path_;
};

TEST(FileUrl, PathsRoundTripThroughTheirUrl) {
    // Blanks, `%`, `#`, `?`, quotes, backslashes and non-ASCII text must all be escaped in the URL
    // and come back exactly.
    const std::vector<std::string> paths = {
        "/home/user/picture.png",
        "/with blank/and%percent/#hash?query.png",
        "/ünïcödé/日本.jpg",
        "/back\\slash/quote\"'.svg",
    };
    for (const auto &path : paths) {
        SCOPED_TRACE(path);
        const std::string url = file_url_for_path(path);
        EXPECT_TRUE(url.starts_with("vellumax-file://localhost/"));
        EXPECT_EQ(url.find_first_of(" #?\"'\\"), std::string::npos) << url;
        EXPECT_EQ(path_for_file_url(url), path);
    }
}

TEST(FileUrl, UrlsThatNameNoUsablePathAreRefused) {
    struct Case {
        const char *name;
        const char *url;
    };
    // Each URL here must give no path, even when its escapes decode to a NUL or to `..`.
    const std::vector<Case> cases = {
        {"other scheme", "file:///etc/passwd.png"},
        {"other host", "vellumax-file://evil/etc/x.png"},
        {"no path", "vellumax-file://localhost"},
        {"truncated escape", "vellumax-file://localhost/a%2"},
        {"bad escape", "vellumax-file://localhost/a%zz.png"},
        {"encoded NUL", "vellumax-file://localhost/a%00.png"},
        {"dot-dot segment", "vellumax-file://localhost/a/../etc/x.png"},
        {"encoded dot-dot", "vellumax-file://localhost/a/%2E%2E/x.png"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(path_for_file_url(c.url), std::nullopt);
    }
}

TEST(FileUrl, QueryAndFragmentAreNotPartOfThePath) {
    // The query and the fragment are dropped before the path is decoded.
    EXPECT_EQ(path_for_file_url("vellumax-file://localhost/a/b.png?x=1#y"), "/a/b.png");
}

TEST(FileUrl, ContentTypeByImageExtension) {
    struct Case {
        const char *path;
        std::optional<std::string> expected;
    };
    // The type comes from the last component's extension, whatever its letter case. No extension,
    // a name that is only `.png`, or a dot in a folder name gives no type.
    const std::vector<Case> cases = {
        {"/a/b.png", "image/png"},     {"/a/b.JPG", "image/jpeg"},  {"/a/b.jpeg", "image/jpeg"},
        {"/a/b.gif", "image/gif"},     {"/a/b.webp", "image/webp"}, {"/a/b.bmp", "image/bmp"},
        {"/a/b.Svg", "image/svg+xml"}, {"/a/b.txt", std::nullopt},  {"/a/b.html", std::nullopt},
        {"/a/png", std::nullopt},      {"/a/.png", std::nullopt},   {"/a.png/b", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(image_content_type(c.path), c.expected);
    }
}

TEST(FileUrl, ServesOnlyRegularImageFiles) {
    TempFolder folder;
    // The explicit length of 14 keeps the two NUL bytes, so the served body must match byte for
    // byte.
    const std::string png(std::string("\x89PNG\r\n\x1a\n\0\0rest", 14));
    const auto image = folder.write("pic ture.png", png);
    const auto text = folder.write("notes.txt", "secret");
    fs::create_directory(folder.path() / "folder.png");
    const auto fifo = folder.path() / "pipe.png";
    // A FIFO with an image name checks that only regular files are served.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        const char *name;
        fs::path path;
        int status;
        std::string content_type;
    };
    // A non-image file that exists gets 403. A missing path, a folder or a FIFO gets 404. Every
    // refusal is sent as `text/plain`.
    const std::vector<Case> cases = {
        {"image", image, 200, "image/png"},
        {"not an image", text, 403, "text/plain"},
        {"missing image", folder.path() / "missing.png", 404, "text/plain"},
        {"folder with an image's name", folder.path() / "folder.png", 404, "text/plain"},
        {"FIFO with an image's name", fifo, 404, "text/plain"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const FileResponse response = serve_file_url(file_url_for_path(c.path.string()));
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.content_type, c.content_type);
        if (c.status == 200) {
            EXPECT_EQ(response.body, png);
        } else {
            // A refusal never carries the file's contents.
            EXPECT_EQ(response.body.find("secret"), std::string::npos);
        }
    }
}

} // namespace
} // namespace vellumax::shell
