/*
 * Tests the file-system commands against real files under a fresh TempDir. Most tests are tables
 * of cases run under SCOPED_TRACE, so a failure names its case. Failures are checked by their
 * AppError kind and their exact message, which holds the system's text followed by the errno
 * number. Calls that could block run in a forked child through run_in_child. EnvGuard puts
 * XDG_DATA_HOME and HOME back after the drafts tests change them per case.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "commands/file_system/file_system.hpp"
#include "commands/file_system/fs_fixture.hpp"

namespace vellumax::file_system {
namespace {

using testing::exists;
using testing::names_in;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// Expected messages for errno 2, 20 and 21 as the commands report them: the system's text, then
// the errno in parentheses.
const std::string not_found = "No such file or directory (os error 2)";
const std::string not_a_dir = "Not a directory (os error 20)";
const std::string is_a_dir = "Is a directory (os error 21)";
// Expected whenever a path holds a NUL byte. Each case puts the NUL after a name that exists, so a
// call that stopped reading the path at the NUL would find a real entry and not fail.
const std::string nul_refused = "file name contained an unexpected NUL byte";

// Turns a Result into text: "<success>" when it holds a value, otherwise the error's message. One
// EXPECT_EQ then checks both the outcome and the message, and a failed ASSERT can print the
// reason.
template <class T> std::string error_of(const Result<T> &result) {
    return result ? std::string("<success>") : result.error().message();
}

// ---------------------------------------------------------------- read_file

TEST(ReadFile, DecodesBytesAsUtf8ReplacingEachIllFormedSubpart) {
    // name labels the case in SCOPED_TRACE; bytes are written raw, and expected is what read_file
    // must return for them.
    struct Case {
        const char *name;
        std::string bytes;
        std::string expected;
    };
    // UTF-8 encoding of U+FFFD, the replacement character; each ill-formed subpart of the input
    // must become exactly one of these.
    const std::string fffd = "\xEF\xBF\xBD";
    // Each maximal ill-formed subpart gives one replacement. In "\xE2(\xA1" the lead E2 is cut
    // short by '(' and gives one, '(' stays, and the stray continuation A1 gives another. C0 never
    // starts a sequence, ED rejects A0 as second byte and F4 rejects 90, so every byte there is
    // replaced alone: two, three and four replacements. A lead with its valid continuations cut
    // off, as F0 9F 98 before z, gives only one.
    const Case cases[] = {
        {"empty file", "", ""},
        {"plain text", "hello\n", "hello\n"},
        {"byte-order mark kept", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
        {"CR LF and lone CR kept", "a\r\nb\rc\n", "a\r\nb\rc\n"},
        {"NUL bytes kept", std::string("a\0b\0", 4), std::string("a\0b\0", 4)},
        {"two, three and four byte characters", "\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80",
         "\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80"},
        {"stray FF",
         "a\xFF"
         "b",
         "a" + fffd + "b"},
        {"cut-off two-byte sequence at the end", "ab\xC3", "ab" + fffd},
        {"cut-off three-byte sequence at the end", "ab\xE2\x82", "ab" + fffd},
        {"overlong C0 AF", "\xC0\xAF", fffd + fffd},
        {"surrogate ED A0 80", "\xED\xA0\x80", fffd + fffd + fffd},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"lead byte followed by ASCII", "\xE2(\xA1", fffd + "(" + fffd},
        {"truncated four-byte sequence before ASCII", "\xF0\x9F\x98z", fffd + "z"},
        {"error after a long ASCII run", "abcdefghijklmnop\x80qrstuvwxyz",
         "abcdefghijklmnop" + fffd + "qrstuvwxyz"},
        {"UTF-16 read as UTF-8",
         std::string("\xFF\xFE"
                     "a\0",
                     4),
         fffd + fffd + std::string("a\0", 2)},
    };
    // One folder serves all cases. write_bytes truncates, so a short case never sees bytes left in
    // doc.txt by a longer one.
    TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.at("doc.txt");
        write_bytes(path, c.bytes);
        const auto text = read_file(path);
        // ASSERT ends this case on failure, so *text is never read from an error result.
        ASSERT_TRUE(text) << error_of(text);
        EXPECT_EQ(*text, c.expected);
    }
}

TEST(ReadFile, ReadsWholeFilesLargerThanOneBufferAndFilesWithoutASize) {
    TempDir dir;
    std::string big;
    // Appends numbered lines, each ending in a three-byte character and CR LF, until the size
    // reaches 3,000,000 bytes; the last line may push it a little past.
    for (int i = 0; big.size() < 3'000'000; ++i) {
        big += "line " + std::to_string(i) + " \xE2\x80\xA6\r\n";
    }
    write_bytes(dir.at("big.txt"), big);
    const auto text = read_file(dir.at("big.txt"));
    ASSERT_TRUE(text) << error_of(text);
    EXPECT_EQ(*text, big);

    // procfs reports size 0 for files that do have content.
    const auto status = read_file("/proc/self/status");
    ASSERT_TRUE(status) << error_of(status);
    // rfind at position 0 checks that the text starts with "Name:". Content therefore came back
    // although stat reports size 0, so read_file must read until end of file rather than up to the
    // reported size.
    EXPECT_EQ(status->rfind("Name:", 0), 0u);
}

TEST(ReadFile, FailsWithTheSystemErrorAndRefusesWhatIsNotARegularFile) {
    TempDir dir;
    write_bytes(dir.at("file.txt"), "content");
    ::mkdir(dir.at("folder").c_str(), 0755);
    struct Case {
        const char *name;
        std::string path;
        std::string error;
    };
    // Covers system errors passed through (ENOENT, ENOTDIR, EISDIR) and read_file's own refusals.
    // A device is refused and named by its kind, and an empty path fails as missing instead of
    // opening anything.
    const Case cases[] = {
        {"missing file", dir.at("missing.txt"), not_found},
        {"missing folder", dir.at("no/such.txt"), not_found},
        {"empty path", "", not_found},
        {"a file used as a folder", dir.at("file.txt/x"), not_a_dir},
        {"a folder", dir.at("folder"), is_a_dir},
        {"a device", "/dev/null", "not a regular file (a character device)"},
        {"NUL byte after an existing file's name", dir.at("file.txt") + std::string("\0x", 2),
         nul_refused},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto text = read_file(c.path);
        ASSERT_FALSE(text);
        // Every failure here is of the Io kind, including the device and NUL refusals that carry
        // no errno.
        EXPECT_TRUE(text.error().is<AppError::Io>());
        EXPECT_EQ(text.error().message(), c.error);
    }
}

TEST(ReadFile, RefusesANamedPipeWithoutBlocking) {
    TempDir dir;
    const std::string fifo = dir.at("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Nobody writes to the pipe: a blocking open would never return, and the alarm ends the child.
    const auto report = testing::run_in_child([&] { return error_of(read_file(fifo)); }, 5);
    // finished is true only if the child exited with status 0 before the alarm, so an open that
    // waited for a writer shows up as a failure. text carries read_file's message back through the
    // pipe.
    EXPECT_TRUE(report.finished);
    EXPECT_EQ(report.text, "not a regular file (a named pipe)");
}

// ---------------------------------------------------------------- read_dir

struct Listed {
    // A plain copy of a DirEntry's fields with a defaulted ==, so whole listings compare in one
    // EXPECT_EQ and print through PrintTo.
    bool is_dir;
    std::string name;
    std::string path;
    bool operator==(const Listed &) const = default;
};

// Copies the entries and sorts them by path, so the comparison does not depend on the order in
// which read_dir returns them.
std::vector<Listed> sorted(const std::vector<DirEntry> &entries) {
    std::vector<Listed> out;
    for (const auto &e : entries) {
        out.push_back({e.is_dir, e.name, e.path});
    }
    std::sort(out.begin(), out.end(),
              [](const Listed &a, const Listed &b) { return a.path < b.path; });
    return out;
}

// gtest calls this to print a Listed when a comparison of vectors fails; without it the struct
// would be shown as raw bytes.
void PrintTo(const Listed &e, std::ostream *os) {
    *os << "{" << e.is_dir << ", " << e.name << ", " << e.path << "}";
}

TEST(ReadDir, ListsOneLevelWithPathsJoinedToTheFolderAsGiven) {
    TempDir dir;
    const std::string folder = dir.at("work");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    write_bytes(folder + "/a.txt", "a");
    write_bytes(folder + "/.hidden", "h");
    ASSERT_EQ(::mkdir((folder + "/sub").c_str(), 0755), 0);
    write_bytes(folder + "/sub/deeper.txt", "not listed");
    // Links to a folder, to a file and to nothing. All three must list with is_dir false, so
    // is_dir describes the entry itself and does not follow the link.
    ASSERT_EQ(::symlink("sub", (folder + "/link-to-sub").c_str()), 0);
    ASSERT_EQ(::symlink("a.txt", (folder + "/link-to-file").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (folder + "/dangling").c_str()), 0);

    struct Case {
        const char *name;
        std::string folder;
        std::string prefix;
    };
    // Each spelling of the folder is kept verbatim as the prefix of every path. A slash is added
    // only when the given path lacks one, and //, . and .. are not normalised, so sub/.. lists
    // work's entries under a prefix that still contains sub/...
    const Case cases[] = {
        {"without trailing slash", folder, folder + "/"},
        {"with trailing slash", folder + "/", folder + "/"},
        {"not normalised", dir.root() + "//work/./", dir.root() + "//work/./"},
        {"dot-dot kept as given", dir.root() + "/work/sub/..", dir.root() + "/work/sub/../"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto entries = read_dir(c.folder);
        ASSERT_TRUE(entries) << error_of(entries);
        // deeper.txt is absent because the listing goes only one level deep; .hidden shows that
        // names starting with a dot are listed.
        const std::vector<Listed> expected = {
            {false, ".hidden", c.prefix + ".hidden"},
            {false, "a.txt", c.prefix + "a.txt"},
            {false, "dangling", c.prefix + "dangling"},
            {false, "link-to-file", c.prefix + "link-to-file"},
            {false, "link-to-sub", c.prefix + "link-to-sub"},
            {true, "sub", c.prefix + "sub"},
        };
        EXPECT_EQ(sorted(*entries), expected);
    }
}

TEST(ReadDir, EmptyFolderAndNamesThatAreNotUtf8) {
    TempDir dir;
    const auto empty = read_dir(dir.root());
    ASSERT_TRUE(empty) << error_of(empty);
    EXPECT_TRUE(empty->empty());

    // Byte FF makes this name invalid UTF-8, while a backslash is an ordinary byte in a file name
    // here.
    write_bytes(dir.at("bad\xFFname"), "x");
    write_bytes(dir.at("back\\slash"), "x");
    const auto entries = read_dir(dir.root());
    ASSERT_TRUE(entries) << error_of(entries);
    // For the invalid name, name comes back empty, while path holds the name with a replacement
    // character in place of the bad byte. Sorting by path puts the backslash entry first, since
    // "bac" < "bad".
    const std::vector<Listed> expected = {
        {false, "back\\slash", dir.at("back\\slash")},
        {false, "", dir.at("bad\xEF\xBF\xBDname")},
    };
    EXPECT_EQ(sorted(*entries), expected);
}

TEST(ReadDir, Failures) {
    TempDir dir;
    write_bytes(dir.at("file.txt"), "x");
    struct Case {
        const char *name;
        std::string path;
        std::string error;
    };
    // An empty path fails as not found instead of listing the working folder. A trailing NUL is
    // refused even though the path before it names a folder that exists.
    const Case cases[] = {
        {"empty path never lists the working folder", "", not_found},
        {"missing folder", dir.at("missing"), not_found},
        {"a file", dir.at("file.txt"), not_a_dir},
        {"NUL byte", dir.root() + std::string("\0", 1), nul_refused},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto entries = read_dir(c.path);
        ASSERT_FALSE(entries);
        EXPECT_TRUE(entries.error().is<AppError::Io>());
        EXPECT_EQ(entries.error().message(), c.error);
    }
}

// ---------------------------------------------------------------- remove_file

TEST(RemoveFile, RemovesFilesAndTakesNothingToRemoveAsSuccess) {
    // setup prepares each case's fresh TempDir; path is relative to that folder.
    struct Case {
        const char *name;
        std::function<void(const TempDir &)> setup;
        std::string path;
    };
    // All five cases end in success with no entry at the path. A read-only file can still be
    // removed, because removal depends on the folder's permission. A missing file, a missing
    // folder and a path below a regular file all count as nothing to remove.
    const Case cases[] = {
        {"a file", [](const TempDir &d) { write_bytes(d.at("x"), "1"); }, "x"},
        {"a read-only file",
         [](const TempDir &d) {
             write_bytes(d.at("x"), "1");
             ::chmod(d.at("x").c_str(), 0444);
         },
         "x"},
        {"a missing file", [](const TempDir &) {}, "x"},
        {"a file in a missing folder", [](const TempDir &) {}, "no/such/x"},
        {"below a file", [](const TempDir &d) { write_bytes(d.at("f"), "1"); }, "f/x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new TempDir for each case, so one case's setup cannot affect the next.
        TempDir dir;
        c.setup(dir);
        const auto removed = remove_file(dir.at(c.path));
        EXPECT_TRUE(removed) << error_of(removed);
        EXPECT_FALSE(exists(dir.at(c.path)));
    }
}

TEST(RemoveFile, RemovesALinkButNotWhatItNames) {
    TempDir dir;
    write_bytes(dir.at("target"), "kept");
    ASSERT_EQ(::symlink("target", dir.at("link").c_str()), 0);
    // Removes the link entry itself: the folder then holds only target, and target's bytes are
    // unchanged.
    ASSERT_TRUE(remove_file(dir.at("link")));
    EXPECT_EQ(names_in(dir.root()), std::vector<std::string>{"target"});
    EXPECT_EQ(read_bytes(dir.at("target")), "kept");
}

TEST(RemoveFile, RefusesFoldersAndNulBytes) {
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.at("folder").c_str(), 0755), 0);
    write_bytes(dir.at("file"), "kept");
    // A folder is refused with EISDIR's message and stays in place. In the NUL case below, file,
    // the name before the NUL, must keep its content.
    const auto folder = remove_file(dir.at("folder"));
    EXPECT_EQ(error_of(folder), is_a_dir);
    EXPECT_TRUE(exists(dir.at("folder")));

    const auto nul = remove_file(dir.at("file") + std::string("\0", 1));
    EXPECT_EQ(error_of(nul), nul_refused);
    EXPECT_EQ(read_bytes(dir.at("file")), "kept");
}

// ---------------------------------------------------------------- clear_dir

TEST(ClearDir, CreatesAMissingFolderWithItsParents) {
    TempDir dir;
    const std::string path = dir.at("a/b/c");
    const auto cleared = clear_dir(path);
    ASSERT_TRUE(cleared) << error_of(cleared);
    // lstat_of does not follow links, so this proves a real folder was made for the whole chain
    // a/b/c, and names_in shows it is empty.
    EXPECT_TRUE(S_ISDIR(testing::lstat_of(path).st_mode));
    EXPECT_TRUE(names_in(path).empty());
}

TEST(ClearDir, EmptiesAFolderRemovingLinksButNotWhatTheyName) {
    TempDir dir;
    const std::string outside = dir.at("outside");
    ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
    write_bytes(outside + "/keep.txt", "outside content");
    const std::string path = dir.at("drafts");
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    write_bytes(path + "/a.txt", "a");
    write_bytes(path + "/.hidden", "h");
    ASSERT_EQ(::mkdir((path + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((path + "/sub/deeper").c_str(), 0755), 0);
    // b.txt is made read-only below two folder levels; it must still go, since removing it depends
    // on the folder's permission.
    write_bytes(path + "/sub/deeper/b.txt", "b");
    ::chmod((path + "/sub/deeper/b.txt").c_str(), 0444);
    // Links to a folder and to a file outside the cleared folder. The links must be removed
    // without descending into or deleting what they name, which the checks on outside confirm.
    ASSERT_EQ(::symlink(outside.c_str(), (path + "/link-to-folder").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/keep.txt").c_str(), (path + "/sub/link-to-file").c_str()), 0);

    // Runs twice, with and without a trailing slash. The second run meets a folder the first one
    // already emptied, so clearing an empty folder must also succeed.
    for (const std::string &given : {path, path + "/"}) {
        SCOPED_TRACE(given);
        const auto cleared = clear_dir(given);
        ASSERT_TRUE(cleared) << error_of(cleared);
        EXPECT_TRUE(names_in(path).empty());
        EXPECT_EQ(names_in(outside), std::vector<std::string>{"keep.txt"});
        EXPECT_EQ(read_bytes(outside + "/keep.txt"), "outside content");
    }
}

TEST(ClearDir, FailsOnWhatIsNotAFolderAndKeepsIt) {
    TempDir dir;
    write_bytes(dir.at("file"), "kept");
    ASSERT_EQ(::mkdir(dir.at("folder").c_str(), 0755), 0);
    write_bytes(dir.at("folder/inside"), "kept too");
    ASSERT_EQ(::symlink("folder", dir.at("link").c_str()), 0);
    struct Case {
        const char *name;
        std::string path;
        std::string error;
    };
    // Every case must fail and leave file, folder/inside and the link as they were. A link to a
    // folder is refused as not a folder even with a trailing slash, which would otherwise make the
    // path resolve through the link. For file/sub, the missing folder is not created below a file.
    const Case cases[] = {
        {"a file", dir.at("file"), not_a_dir},
        {"below a file", dir.at("file/sub"), not_a_dir},
        {"a link to a folder", dir.at("link"), not_a_dir},
        {"a link to a folder with a trailing slash", dir.at("link/"), not_a_dir},
        {"NUL byte", dir.at("folder") + std::string("\0", 1), nul_refused},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto cleared = clear_dir(c.path);
        EXPECT_EQ(error_of(cleared), c.error);
        EXPECT_EQ(read_bytes(dir.at("file")), "kept");
        EXPECT_EQ(read_bytes(dir.at("folder/inside")), "kept too");
        // The link must still be a link, so clear_dir neither removed it nor replaced it with a
        // folder.
        EXPECT_TRUE(S_ISLNK(testing::lstat_of(dir.at("link")).st_mode));
    }
}

// ---------------------------------------------------------------- create_new_file

TEST(CreateNewFile, NamesFromWholeSecondsSinceTheEpoch) {
    using namespace std::chrono;
    struct Case {
        const char *name;
        system_clock::time_point now;
        std::optional<std::string> expected; // nullopt: an error
    };
    const system_clock::time_point epoch{};
    // Whole seconds are counted by truncation: 1700000000 s plus 999 ms gives Untitled-1700000000,
    // and 999,999,999 ns gives Untitled-0. Even 1 ns before the epoch is an error, not a negative
    // or rounded name. 4102444800 lies beyond the 32-bit signed range.
    const Case cases[] = {
        {"the epoch", epoch, "Untitled-0"},
        {"fraction dropped", epoch + seconds(1700000000) + milliseconds(999),
         "Untitled-1700000000"},
        {"just under a second", epoch + nanoseconds(999'999'999), "Untitled-0"},
        {"beyond 2038", epoch + seconds(4102444800LL), "Untitled-4102444800"},
        {"just before 1970", epoch - nanoseconds(1), std::nullopt},
        {"long before 1970", epoch - hours(24 * 365), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // untitled_name takes the time as an argument, so these cases need no real clock.
        const auto name = untitled_name(c.now);
        if (c.expected) {
            ASSERT_TRUE(name) << error_of(name);
            EXPECT_EQ(*name, *c.expected);
        } else {
            ASSERT_FALSE(name);
            EXPECT_TRUE(name.error().is<AppError::Io>());
        }
    }
}

TEST(CreateNewFile, TwoCallsInOneSecondGiveTheSameNameAndCreateNothing) {
    using namespace std::chrono;
    TempDir dir;
    // A snapshot of the working folder: create_new_file must only return a name and create nothing
    // there.
    const auto before_cwd = names_in(".");
    bool compared = false;
    // A pair of calls may straddle a second boundary; the pair whose bracketing clock readings
    // fall in one second must agree.
    for (int attempt = 0; attempt < 5 && !compared; ++attempt) {
        const auto start = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
        const auto first = create_new_file();
        const auto second = create_new_file();
        const auto end = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
        ASSERT_TRUE(first && second);
        // If the two readings differ, the pair may have straddled a second boundary and the next
        // attempt is tried instead. compared records whether any of the five attempts fell within
        // one second.
        if (start == end) {
            EXPECT_EQ(*first, *second);
            EXPECT_EQ(*first, "Untitled-" + std::to_string(start));
            compared = true;
        }
    }
    EXPECT_TRUE(compared);
    EXPECT_EQ(names_in("."), before_cwd);
}

// ---------------------------------------------------------------- drafts_dir

/// Sets environment variables for one test and puts the old values back.
class EnvGuard {
public:
    // Records each variable's current value, with nullopt for an unset one, so the destructor can
    // tell a variable set to empty from one that was unset.
    explicit EnvGuard(std::initializer_list<const char *> names) {
        for (const char *name : names) {
            const char *value = std::getenv(name);
            saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
        }
    }
    // Restores every recorded variable, unsetting those that were unset, so later tests see the
    // environment as it was before.
    ~EnvGuard() {
        for (const auto &[name, value] : saved_) {
            set(name.c_str(), value);
        }
    }
    // Also used directly by the tests to set or unset a variable for each case; an overwrite flag
    // of 1 makes setenv replace an existing value.
    static void set(const char *name, const std::optional<std::string> &value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

private:
    // Name and old value for each variable, with the name copied into a string because the
    // constructor's pointers are only borrowed.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(DraftsDir, ResolvesTheDataFolderAndCreatesTheDraftsFolder) {
    TempDir dir;
    EnvGuard env({"XDG_DATA_HOME", "HOME"});
    const std::string xdg = dir.at("xdg");
    const std::string home = dir.at("home");
    struct Case {
        const char *name;
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::string expected;
    };
    // XDG_DATA_HOME is used only when it is non-empty and absolute, and a trailing slash on it is
    // not doubled. Otherwise HOME/.local/share is the base. The app's folder and drafts are
    // appended to whichever base is chosen.
    const Case cases[] = {
        {"XDG_DATA_HOME", xdg, home, xdg + "/com.vellumax.editor/drafts"},
        {"XDG_DATA_HOME with trailing slash", xdg + "/", home, xdg + "/com.vellumax.editor/drafts"},
        {"XDG_DATA_HOME unset", std::nullopt, home,
         home + "/.local/share/com.vellumax.editor/drafts"},
        {"XDG_DATA_HOME empty", "", home, home + "/.local/share/com.vellumax.editor/drafts"},
        {"XDG_DATA_HOME relative", "relative/data", home,
         home + "/.local/share/com.vellumax.editor/drafts"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EnvGuard::set("XDG_DATA_HOME", c.xdg);
        EnvGuard::set("HOME", c.home);
        const auto path = drafts_dir();
        ASSERT_TRUE(path) << error_of(path);
        EXPECT_EQ(*path, c.expected);
        const auto st = testing::lstat_of(c.expected);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // The created drafts folder must have exactly the permission bits 0700.
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        // Deleted in between: the next call makes it again, at the same place.
        ASSERT_EQ(::rmdir(c.expected.c_str()), 0);
        const auto again = drafts_dir();
        ASSERT_TRUE(again) << error_of(again);
        // The second call returns the same path rather than moving to another folder, and it
        // creates that folder again.
        EXPECT_EQ(*again, *path);
        EXPECT_TRUE(exists(c.expected));
    }
    EXPECT_FALSE(exists(dir.at("relative")));
}

TEST(DraftsDir, FailsWhenNoDataFolderCanBeFoundOrMade) {
    TempDir dir;
    EnvGuard env({"XDG_DATA_HOME", "HOME"});
    struct Case {
        const char *name;
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        bool shell; // the "unknown path" error rather than the system's
        std::string message;
    };
    write_bytes(dir.at("file"), "x");
    // Without an absolute base from either variable, the result is the Shell kind's "unknown path"
    // error. When the base exists but is a file, creating below it fails with the system's ENOTDIR
    // and a kind other than Shell.
    const Case cases[] = {
        {"neither set", std::nullopt, std::nullopt, true, "Desktop shell error: unknown path"},
        {"both empty", "", "", true, "Desktop shell error: unknown path"},
        {"both relative", "data", "home", true, "Desktop shell error: unknown path"},
        {"data folder is a file", dir.at("file"), std::nullopt, false, not_a_dir},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EnvGuard::set("XDG_DATA_HOME", c.xdg);
        EnvGuard::set("HOME", c.home);
        const auto path = drafts_dir();
        ASSERT_FALSE(path);
        EXPECT_EQ(path.error().is<AppError::Shell>(), c.shell);
        EXPECT_EQ(path.error().message(), c.message);
    }
}

TEST(DraftsDir, ALiveInstanceKeepsItsFolderAndALeftLockFileDoesNot) {
    TempDir dir;
    EnvGuard env({"XDG_DATA_HOME", "HOME"});
    struct Case {
        const char *name;
        bool held; // another live process holds the first folder's lock
        std::string expected;
    };
    // When a live holder has the lock on drafts.lock, drafts_dir picks the next folder, drafts-2.
    // When the lock file exists but nobody holds it, the first folder is taken over, together with
    // its tab-1.json.
    const Case cases[] = {
        {"lock held by a live instance", true, "/com.vellumax.editor/drafts-2"},
        {"lock file left by an instance that ended", false, "/com.vellumax.editor/drafts"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string xdg = dir.at(c.held ? "held" : "left");
        // Each case gets its own data folder, held or left, so the two runs do not share a lock
        // file.
        ASSERT_EQ(::mkdir(xdg.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((xdg + "/com.vellumax.editor").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((xdg + "/com.vellumax.editor/drafts").c_str(), 0700), 0);
        write_bytes(xdg + "/com.vellumax.editor/drafts.lock", "");
        write_bytes(xdg + "/com.vellumax.editor/drafts/tab-1.json", "{}");
        EnvGuard::set("XDG_DATA_HOME", xdg);
        // Another open of the lock file stands for another process: locks of separate opens clash.
        const int other = ::open((xdg + "/com.vellumax.editor/drafts.lock").c_str(), O_RDWR);
        ASSERT_GE(other, 0);
        if (c.held) {
            // LOCK_NB keeps the setup from hanging. The lock is granted because drafts_dir has not
            // yet run for this case's folder.
            ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
        }
        const auto path = drafts_dir();
        ASSERT_TRUE(path) << error_of(path);
        EXPECT_EQ(*path, xdg + c.expected);
        EXPECT_TRUE(exists(*path));
        // The folder stays this process's for its whole run, also once the other has ended.
        ::close(other);
        // After the other descriptor is closed, the first folder's lock is free, yet the repeated
        // call still returns the earlier choice.
        EXPECT_EQ(*drafts_dir(), *path);
        // tab-1.json in the first folder survives in both cases, so choosing or taking over a
        // folder never empties it.
        EXPECT_TRUE(exists(xdg + "/com.vellumax.editor/drafts/tab-1.json"));
    }
}

} // namespace
} // namespace vellumax::file_system
