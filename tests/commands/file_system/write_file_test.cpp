/*
 * Tests write_file by saving onto real files in a fresh TempDir, then checking the bytes, mode
 * bits, owner, inode, links and the folder's names. The cases show two ways of saving. Normally
 * the file is replaced, leaving no extra name behind and keeping the old content if the write
 * fails. Where other hard links, a bind mount or a folder without write permission are involved,
 * the existing file is written in place instead. Cases that need resource limits, a mount
 * namespace, another user, or that could block run in a forked child that reports back as text.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <optional>

#include "commands/file_system/file_system.hpp"
#include "commands/file_system/fs_fixture.hpp"
#include "main/write_file.hpp"

namespace vellumax {
namespace {

using testing::exists;
using testing::lstat_of;
using testing::names_in;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

using Names = std::vector<std::string>;

// The Result<void> form of the helper. Its "<success>" or error message is also what crosses the
// child's pipe as plain text.
std::string error_of(const Result<void> &result) {
    return result ? std::string("<success>") : result.error().message();
}

// umask can only be read by setting it, so this sets 022, keeps the old mask and puts it straight
// back. The process-wide mask differs only between these two calls.
mode_t current_umask() {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

TEST(WriteFile, WritesTheBytesOfTheTextExactly) {
    struct Case {
        const char *name;
        std::optional<std::string> old_content; // nullopt: no file yet
        std::string content;
    };
    // About 2 MB of repeated three-byte characters and CR LF, far larger than the other contents.
    std::string big;
    while (big.size() < 2'000'000) {
        big += "\xE2\x80\xA6 some text\r\n";
    }
    // Every new content must read back byte for byte. A shorter content must not leave the tail of
    // the old one, and an empty content must leave an empty file.
    const Case cases[] = {
        {"new file", std::nullopt, "hello\n"},
        {"new empty file", std::nullopt, ""},
        {"byte-order mark, CR LF, NUL", "old",
         std::string("\xEF\xBB\xBF"
                     "a\r\nb\0c\r",
                     10)},
        {"shorter than before", "a much longer old content", "short"},
        {"emptied", "old", ""},
        {"large", "old", big},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.at("doc.txt");
        if (c.old_content) {
            write_bytes(path, *c.old_content);
        }
        const auto written = write_file(path, c.content);
        ASSERT_TRUE(written) << error_of(written);
        EXPECT_EQ(read_bytes(path), c.content);
        EXPECT_EQ(names_in(dir.root()), Names{"doc.txt"}); // no temporary file left
        // What is read back writes back to the same bytes.
        const auto text = file_system::read_file(path);
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, c.content);
    }
}

TEST(WriteFile, KeepsPermissionsOwnerAndHiddenNames) {
    struct Case {
        const char *name;
        std::string file;
        mode_t mode;
    };
    // The old file's mode must survive the save, including 0755's execute bits; the hidden name
    // must stay the folder's only entry.
    const Case cases[] = {
        {"0640", "doc.txt", 0640},
        {"0600", "secret.txt", 0600},
        {"0755", "script.sh", 0755},
        {"hidden file", ".hidden", 0644},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.at(c.file);
        write_bytes(path, "old");
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        ASSERT_TRUE(write_file(path, "new"));
        EXPECT_EQ(read_bytes(path), "new");
        // Masking with 07777 also covers the setuid, setgid and sticky bits, so the save must add
        // none of them.
        EXPECT_EQ(lstat_of(path).st_mode & 07777, c.mode);
        EXPECT_EQ(names_in(dir.root()), Names{c.file});
    }

    TempDir dir;
    const std::string fresh = dir.at("fresh.txt");
    ASSERT_TRUE(write_file(fresh, "x"));
    // A new file gets 0666 with the umask removed; with umask 022 that is 0644.
    EXPECT_EQ(lstat_of(fresh).st_mode & 0777, 0666 & ~current_umask());

    if (::geteuid() == 0) {
        // Only root can hand a file to another user; the replacement must keep that owner.
        const std::string owned = dir.at("owned.txt");
        write_bytes(owned, "old");
        ASSERT_EQ(::chown(owned.c_str(), 65534, 65534), 0);
        ASSERT_TRUE(write_file(owned, "new"));
        // 65534 is the unprivileged user and group that the fixture also hands files to.
        EXPECT_EQ(lstat_of(owned).st_uid, 65534u);
        EXPECT_EQ(lstat_of(owned).st_gid, 65534u);
    }
}

TEST(WriteFile, WritesThroughSymbolicLinksAndKeepsThem) {
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> links; // link name -> what it names
        std::string written;                                    // the path given to write_file
        std::string target;                                     // the file that must change
    };
    // A relative link target resolves against the link's own folder, so sub/link naming real.txt
    // means sub/real.txt. A chain is followed to its end, and a dangling link gets its target file
    // created.
    const Case cases[] = {
        {"relative link", {{"link", "real.txt"}}, "link", "real.txt"},
        {"link into another folder", {{"link", "sub/real.txt"}}, "link", "sub/real.txt"},
        {"link inside a folder, relative to it",
         {{"sub/link", "real.txt"}},
         "sub/link",
         "sub/real.txt"},
        {"chain of links",
         {{"first", "second"}, {"second", "sub/real.txt"}},
         "first",
         "sub/real.txt"},
        {"dangling link", {{"link", "sub/new.txt"}}, "link", "sub/new.txt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(::mkdir(dir.at("sub").c_str(), 0755), 0);
        write_bytes(dir.at("real.txt"), "old");
        write_bytes(dir.at("sub/real.txt"), "old");
        ::chmod(dir.at("real.txt").c_str(), 0640);
        ::chmod(dir.at("sub/real.txt").c_str(), 0640);
        for (const auto &[link, to] : c.links) {
            ASSERT_EQ(::symlink(to.c_str(), dir.at(link).c_str()), 0);
        }
        // The names at the root before the save. Equal names afterwards mean no link was replaced
        // by a file and no temporary name remains.
        const auto before_root = names_in(dir.root());

        const auto written = write_file(dir.at(c.written), "new");
        ASSERT_TRUE(written) << error_of(written);
        EXPECT_EQ(read_bytes(dir.at(c.target)), "new");
        for (const auto &[link, to] : c.links) {
            // Each link must still be a link naming the same text, so the save wrote to the
            // resolved target rather than replacing the link.
            ASSERT_TRUE(S_ISLNK(lstat_of(dir.at(link)).st_mode)) << link;
            char buffer[256] = {};
            ASSERT_GT(::readlink(dir.at(link).c_str(), buffer, sizeof buffer - 1), 0);
            EXPECT_EQ(std::string(buffer), to);
        }
        // Mode 0640 is checked only for targets that already existed; the dangling case creates
        // sub/new.txt with a mode derived from the umask.
        if (c.target != "sub/new.txt") {
            EXPECT_EQ(lstat_of(dir.at(c.target)).st_mode & 0777, 0640u);
        }
        // The other real file must still read old, so the link resolved to exactly one target.
        for (const std::string &other : {std::string("real.txt"), std::string("sub/real.txt")}) {
            if (other != c.target) {
                EXPECT_EQ(read_bytes(dir.at(other)), "old") << other;
            }
        }
        EXPECT_EQ(names_in(dir.root()), before_root);
    }
}

TEST(WriteFile, WritesInPlaceWhereTheFileHasOtherHardLinks) {
    TempDir dir;
    write_bytes(dir.at("a.txt"), "old");
    ASSERT_EQ(::link(dir.at("a.txt").c_str(), dir.at("b.txt").c_str()), 0);
    // The same inode and a link count of 2 after the save show the file was written in place. A
    // replacement would give a.txt a new inode and leave b.txt with old.
    const ino_t inode = lstat_of(dir.at("a.txt")).st_ino;
    ASSERT_TRUE(write_file(dir.at("a.txt"), "new"));
    EXPECT_EQ(read_bytes(dir.at("b.txt")), "new");
    EXPECT_EQ(lstat_of(dir.at("a.txt")).st_ino, inode);
    EXPECT_EQ(lstat_of(dir.at("a.txt")).st_nlink, 2u);
}

TEST(WriteFile, FailsWithoutCreatingOrChangingAnything) {
    struct Case {
        const char *name;
        std::string path; // below the fixture's folder
        std::string error;
    };
    // System errors pass through: a link to a folder is followed and gives EISDIR, and two links
    // naming each other give ELOOP.
    const Case cases[] = {
        {"missing folder", "no/such/doc.txt", "No such file or directory (os error 2)"},
        {"a file used as a folder", "file.txt/doc.txt", "Not a directory (os error 20)"},
        {"a folder", "folder", "Is a directory (os error 21)"},
        {"a link to a folder", "folder-link", "Is a directory (os error 21)"},
        {"a loop of links", "loop-a", "Too many levels of symbolic links (os error 40)"},
        {"NUL byte after an existing name", std::string("file.txt\0x", 10),
         "file name contained an unexpected NUL byte"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_bytes(dir.at("file.txt"), "kept");
        ASSERT_EQ(::mkdir(dir.at("folder").c_str(), 0755), 0);
        ASSERT_EQ(::symlink("folder", dir.at("folder-link").c_str()), 0);
        ASSERT_EQ(::symlink("loop-b", dir.at("loop-a").c_str()), 0);
        ASSERT_EQ(::symlink("loop-a", dir.at("loop-b").c_str()), 0);
        // After any failure, the folder's names, the empty folder and file.txt's content must be
        // as before, so no temporary or partial file is left.
        const auto before = names_in(dir.root());

        const auto written = write_file(dir.at(c.path), "new");
        ASSERT_FALSE(written);
        EXPECT_TRUE(written.error().is<AppError::Io>());
        EXPECT_EQ(written.error().message(), c.error);
        EXPECT_EQ(names_in(dir.root()), before);
        EXPECT_TRUE(names_in(dir.at("folder")).empty());
        EXPECT_EQ(read_bytes(dir.at("file.txt")), "kept");
    }
    // A device is refused by its type, with the kind named in the message, rather than written to.
    const auto device = write_file("/dev/null", "x");
    EXPECT_EQ(error_of(device), "not a regular file (a character device)");
}

TEST(WriteFile, RefusesANamedPipeWithoutBlocking) {
    TempDir dir;
    const std::string fifo = dir.at("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing waits for a reader, so this runs in a child that the 5-second
    // alarm ends if write_file blocks.
    const auto report = testing::run_in_child([&] { return error_of(write_file(fifo, "x")); }, 5);
    EXPECT_TRUE(report.finished);
    EXPECT_EQ(report.text, "not a regular file (a named pipe)");
    // The pipe must still be a pipe, so it was not replaced by a regular file either.
    EXPECT_TRUE(S_ISFIFO(lstat_of(fifo).st_mode));
}

TEST(WriteFile, AWriteThatFailsPartWayKeepsTheOldFile) {
    TempDir dir;
    const std::string path = dir.at("doc.txt");
    const std::string old_content = "the saved document\n";
    write_bytes(path, old_content);
    ::chmod(path.c_str(), 0640);

    // The size limit makes the system refuse the write after the first 64 KiB: the disk-full case.
    const std::string content(1 << 20, 'x');
    const auto report = testing::run_in_child([&] {
        // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of killing the
        // child, so write_file can report the error.
        std::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limits are both 64 KiB; the 1 MiB content goes past them part way through.
        const rlimit limit{64 * 1024, 64 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return std::string("setrlimit failed");
        }
        return error_of(write_file(path, content));
    });
    ASSERT_TRUE(report.finished);
    // EFBIG is errno 27. The old bytes, mode 0640 and the folder's single name must all be
    // unchanged after it.
    EXPECT_EQ(report.text, "File too large (os error 27)");
    EXPECT_EQ(read_bytes(path), old_content);
    EXPECT_EQ(lstat_of(path).st_mode & 0777, 0640u);
    EXPECT_EQ(names_in(dir.root()), Names{"doc.txt"});
}

TEST(WriteFile, FallsBackToWritingInPlaceInAFolderThatRefusesNewFiles) {
    // Permission checks do not apply to root: the child runs as an unprivileged user.
    TempDir dir;
    const std::string folder = dir.at("locked");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    write_bytes(folder + "/doc.txt", "old");
    write_bytes(folder + "/read-only.txt", "kept");
    ::chmod((folder + "/read-only.txt").c_str(), 0444);
    // Ownership goes to the unprivileged user before the folder becomes 0555. The child then owns
    // the files but cannot add or remove names in the folder.
    testing::give_to_unprivileged(dir.root());
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    const ino_t inode = lstat_of(folder + "/doc.txt").st_ino;

    struct Case {
        const char *name;
        std::string file;
        std::string expected_error;
        std::string expected_content;
    };
    // The writable file is saved in place. The read-only file fails with EACCES (errno 13) and is
    // not replaced by a new file, and a new file cannot be created in the locked folder.
    const Case cases[] = {
        {"writable file, read-only folder", "doc.txt", "<success>", "new"},
        {"read-only file is not replaced", "read-only.txt", "Permission denied (os error 13)",
         "kept"},
        {"new file in a read-only folder", "fresh.txt", "Permission denied (os error 13)", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder + "/" + c.file;
        const auto report = testing::run_in_child([&] {
            testing::drop_root_in_child();
            return error_of(write_file(path, "new"));
        });
        ASSERT_TRUE(report.finished);
        EXPECT_EQ(report.text, c.expected_error);
        // A missing file reads as empty here, so the fresh.txt case expects that no file was
        // created.
        EXPECT_EQ(exists(path) ? read_bytes(path) : std::string(), c.expected_content);
    }
    // The same inode shows doc.txt was written in place, not replaced.
    EXPECT_EQ(lstat_of(folder + "/doc.txt").st_ino, inode);
    EXPECT_EQ(names_in(folder), (Names{"doc.txt", "read-only.txt"}));

    // A writable folder does not let a read-only file be replaced either.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    // With the folder writable again, a replacement would be possible, yet the read-only file must
    // still fail with EACCES and keep its bytes.
    const auto report = testing::run_in_child([&] {
        testing::drop_root_in_child();
        return error_of(write_file(folder + "/read-only.txt", "new"));
    });
    EXPECT_EQ(report.text, "Permission denied (os error 13)");
    EXPECT_EQ(read_bytes(folder + "/read-only.txt"), "kept");
}

TEST(WriteFile, SavesOntoABindMountedFileByWritingInPlace) {
    // A file mounted onto another (as containers do) cannot be replaced by a rename (EBUSY).
    TempDir dir;
    write_bytes(dir.at("source.txt"), "old");
    write_bytes(dir.at("mounted.txt"), "placeholder");
    // A new mount namespace with / made private recursively keeps the bind mount inside the child,
    // so it ends when the child exits.
    const auto report = testing::run_in_child([&] {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return std::string("no mount namespace");
        }
        if (::mount(dir.at("source.txt").c_str(), dir.at("mounted.txt").c_str(), nullptr, MS_BIND,
                    nullptr) != 0) {
            return std::string("no bind mount");
        }
        const std::string result = error_of(write_file(dir.at("mounted.txt"), "new text"));
        // The result, the content read through the mount and the count of names are joined with |,
        // so one string carries all three back; 2 means no extra name was left.
        return result + "|" + read_bytes(dir.at("mounted.txt")) + "|" +
               std::to_string(names_in(dir.root()).size());
    });
    ASSERT_TRUE(report.finished);
    // Where mount namespaces or bind mounts are not permitted, the test is skipped rather than
    // failed.
    if (report.text == "no mount namespace" || report.text == "no bind mount") {
        GTEST_SKIP() << "bind mounts need root: " << report.text;
    }
    EXPECT_EQ(report.text, "<success>|new text|2");
    // Outside the child's namespace, source.txt holds the new text, so the write went through the
    // mount to the source file, while mounted.txt underneath still reads placeholder.
    EXPECT_EQ(read_bytes(dir.at("source.txt")), "new text");
    EXPECT_EQ(read_bytes(dir.at("mounted.txt")), "placeholder");
}

TEST(WriteFile, AProcessKilledDuringASaveLeavesNoNameBehind) {
    // The size limit kills the writer (SIGXFSZ) after 64 KiB, part-way through the new text.
    struct Case {
        const char *name;
        bool existing;
    };
    const Case cases[] = {{"replacing a file", true}, {"a new file", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.at("doc.txt");
        if (c.existing) {
            write_bytes(path, "the saved document\n");
        }
        const std::string content(1 << 20, 'x');
        // A plain fork rather than run_in_child, because the child is expected to die by a signal
        // and its wait status is checked directly.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // SIG_DFL makes a write past the 64 KiB limit kill the process with SIGXFSZ in the
            // middle of the save.
            std::signal(SIGXFSZ, SIG_DFL);
            const rlimit limit{64 * 1024, 64 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            (void)write_file(path, content);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
        // Whether the save replaced a file or created one, the folder holds only what it held
        // before. The killed save leaves no temporary name and no partial doc.txt, and the old
        // content stays.
        EXPECT_EQ(names_in(dir.root()), c.existing ? Names{"doc.txt"} : Names{});
        if (c.existing) {
            EXPECT_EQ(read_bytes(path), "the saved document\n");
        }
    }
}

} // namespace
} // namespace vellumax
