// Reading and saving a 100 MB document through the file commands, beside plain read()/write()
// of the same bytes. Prints the best of a few runs of each, and the ratios.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/file_system/file_system.hpp"
#include "main/write_file.hpp"

namespace {

// Size of the generated document, 104,857,600 bytes; row() computes throughput from this constant
// even though make_document may return slightly less.
constexpr std::size_t document_size = 100u * 1024 * 1024;
// Each measurement runs its body this many times and keeps the fastest.
constexpr int runs = 3;

// Ends the whole process with status 1, so the temporary folder is left in place.
[[noreturn]] void die(const std::string &what) {
    std::fprintf(stderr, "fs_bench: %s\n", what.c_str());
    std::exit(1);
}

/// Best wall time of `runs` runs, in seconds.
double best_of(const std::function<void()> &body) {
    // Starts far above any real run, so the first run always replaces it; runs of 0.42, 0.38 and
    // 0.40 s give 0.38.
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        body();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

std::string make_document() {
    // Mostly ASCII prose with some multi-byte characters, as real documents are.
    const std::string line =
        "The quick brown fox \xE2\x80\x94 jumps over the lazy dog \xE2\x80\xA6 "
        "caf\xC3\xA9 na\xC3\xAFve \xF0\x9F\x98\x80 0123456789\r\n";
    std::string text;
    // One extra line of room covers the last append, which can overshoot by up to one line.
    text.reserve(document_size + line.size());
    while (text.size() < document_size) {
        text += line;
    }
    // Cuts back to the largest whole number of lines that fits, so the text never ends inside a
    // line or a multi-byte character; a 70-byte line would drop 104,857,600 % 70 = 50 bytes.
    text.resize(document_size - document_size % line.size());
    return text;
}

// Loops because one write() may take only part of the buffer. With sync, fsync waits until the
// data is on the disk, which gives the save baseline.
void plain_write(const std::string &path, const std::string &data, bool sync) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        die("open for writing failed");
    }
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0) {
            die("write failed");
        }
        done += static_cast<std::size_t>(n);
    }
    if (sync && ::fsync(fd) != 0) {
        die("fsync failed");
    }
    ::close(fd);
}

// Sizes the string from fstat first; a read that returns 0 before that many bytes arrive, as when
// the file shrank, counts as failure.
std::string plain_read(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        die("open for reading failed");
    }
    std::string data(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
        if (n <= 0) {
            die("read failed");
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return data;
}

// Prints milliseconds, MiB per second and the ratio to the baseline, so 150 ms against a 100 ms
// baseline prints x1.50.
void row(const char *name, double seconds, double baseline) {
    const double mb = static_cast<double>(document_size) / (1024.0 * 1024.0);
    std::printf("  %-44s %8.1f ms %8.0f MB/s   x%.2f\n", name, seconds * 1e3, mb / seconds,
                seconds / baseline);
}

} // namespace

int main() {
    // TMPDIR is used only when it is set to an absolute path; otherwise /tmp is used.
    const char *tmp = std::getenv("TMPDIR");
    std::string folder =
        std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/fs-bench-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX inside the string's own buffer, so afterwards folder
    // names the created folder.
    if (::mkdtemp(folder.data()) == nullptr) {
        die("mkdtemp failed");
    }
    const std::string path = folder + "/document.txt";
    const std::string text = make_document();
    std::printf("document: %zu bytes in %s\n", text.size(), folder.c_str());

    // Every timed body adds its result sizes here, and the total is printed, so no result can be
    // skipped as unused.
    std::size_t sink = 0;
    // Writes run before reads so the file exists by then; each run truncates and rewrites the same
    // file.
    const double t_plain_write = best_of([&] { plain_write(path, text, false); });
    const double t_plain_write_sync = best_of([&] { plain_write(path, text, true); });
    const double t_write_file = best_of([&] {
        if (!vellumax::write_file(path, text)) {
            die("write_file failed");
        }
    });
    const double t_plain_read = best_of([&] { sink += plain_read(path).size(); });
    const double t_read_file = best_of([&] {
        auto read = vellumax::file_system::read_file(path);
        if (!read) {
            die("read_file failed");
        }
        sink += read->size();
    });
    // Adds turning the text into a JSON string and serialising it, the shape of a reply that
    // carries the document.
    const double t_read_reply = best_of([&] {
        auto read = vellumax::file_system::read_file(path);
        if (!read) {
            die("read_file failed");
        }
        sink += nlohmann::json(std::move(*read)).dump().size();
    });
    std::printf("save (ratio to plain write + fsync):\n");
    row("plain write(), no fsync", t_plain_write, t_plain_write_sync);
    row("plain write() + fsync", t_plain_write_sync, t_plain_write_sync);
    row("write_file", t_write_file, t_plain_write_sync);
    std::printf("open (ratio to plain read):\n");
    row("plain read()", t_plain_read, t_plain_read);
    row("read_file", t_read_file, t_plain_read);
    row("read_file + JSON reply (json(text).dump())", t_read_reply, t_plain_read);
    std::printf("(checksum %zu)\n", sink);

    // A folder of 20,000 entries: read_dir beside a plain readdir + lstat loop.
    const std::string listing = folder + "/listing";
    if (::mkdir(listing.c_str(), 0755) != 0) {
        die("mkdir failed");
    }
    constexpr int entry_count = 20000;
    for (int i = 0; i < entry_count; ++i) {
        const std::string entry =
            listing + "/entry-" + std::to_string(i) + (i % 10 == 0 ? "" : ".txt");
        // Every tenth entry (0, 10, 20, ...) is a folder and the rest are empty .txt files, giving
        // 2,000 folders and 18,000 files. For files, the comma expression calls plain_write, which
        // dies on its own failure, and then yields false.
        if (i % 10 == 0 ? ::mkdir(entry.c_str(), 0755) != 0
                        : (plain_write(entry, "", false), false)) {
            die("creating the listing failed");
        }
    }
    const double t_plain_list = best_of([&] {
        DIR *dir = ::opendir(listing.c_str());
        if (dir == nullptr) {
            die("opendir failed");
        }
        // readdir also yields . and .., which lstat reports as folders; the baseline stats every
        // entry to learn its kind.
        while (const dirent *entry = ::readdir(dir)) {
            struct stat st {};
            const std::string entry_path = listing + "/" + entry->d_name;
            if (::lstat(entry_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                ++sink;
            }
        }
        ::closedir(dir);
    });
    const double t_read_dir = best_of([&] {
        auto entries = vellumax::file_system::read_dir(listing);
        // Exactly 20,000 entries are required, so read_dir's result must leave out . and ..
        if (!entries || entries->size() != entry_count) {
            die("read_dir failed");
        }
        sink += entries->size();
    });
    const double t_read_dir_reply = best_of([&] {
        auto entries = vellumax::file_system::read_dir(listing);
        if (!entries) {
            die("read_dir failed");
        }
        sink += nlohmann::json(*entries).dump().size();
    });
    std::printf("read_dir of %d entries (ratio to readdir + lstat; target <= x3):\n", entry_count);
    const auto list_row = [&](const char *name, double seconds) {
        std::printf("  %-44s %8.2f ms   x%.2f\n", name, seconds * 1e3, seconds / t_plain_list);
    };
    list_row("plain readdir() + lstat()", t_plain_list);
    list_row("read_dir", t_read_dir);
    list_row("read_dir + JSON reply", t_read_dir_reply);

    // The error_code overload keeps a failed clean-up from throwing, and the error is ignored.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
