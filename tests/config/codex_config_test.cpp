/*
 * Tests config-file editing. is_toml_literal decides whether a value is written bare or as a
 * quoted string, and codex_config_set rewrites config.toml in the folder that CODEX_HOME or
 * HOME/.codex names. The ConfigFile fixture gives each test a fresh temporary folder and points
 * CODEX_HOME at it, so file(), write() and read() all act on the same config.toml that
 * codex_config_set edits. The cases cover line-by-line rewriting, refusals that leave the file
 * byte for byte as it was, how the path is resolved, I/O errors on a folder or a FIFO, a write
 * that hits the file-size limit, and whether a symlink and the file mode survive a rewrite.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands/external_cli/run_fixture.hpp"
#include "config/codex_config.hpp"

namespace vellumax::config {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;

// One row of the literal table; name labels a failing row through SCOPED_TRACE, and expected says
// whether value may be written bare.
struct LiteralCase {
    const char *name;
    std::string value;
    bool expected;
};

// The rows show the value is trimmed first, non-ASCII white space included. It is then accepted as
// a decimal number, inf, infinity or nan, a boolean in any letter case, or text whose two ends are
// a matching bracket or quote pair. Underscores, hex, a lone sign or point, and unmatched ends are
// refused.
TEST(IsTomlLiteral, DecidesWhatIsWrittenBare) {
    const LiteralCase cases[] = {
        {"integer", "5", true},
        {"integer with blanks", " 5 ", true},
        {"signed", "-12", true},
        {"plus sign", "+3", true},
        {"long digit string", "123456789012345678901234567890", true},
        {"decimal", "1.25", true},
        {"leading point", ".5", true},
        {"trailing point", "5.", true},
        {"exponent", "1e5", true},
        {"signed exponent", "2.5E-3", true},
        {"inf", "inf", true},
        {"infinity any case", "-Infinity", true},
        {"NaN", "NaN", true},
        {"TRUE", "TRUE", true},
        {"False", "False", true},
        {"array", "[1, 2]", true},
        {"inline table", "{ a = 1 }", true},
        {"single-quoted", "'x'", true},
        {"double-quoted", "\"x\"", true},
        {"trimmed with non-ASCII white space",
         "\xe3\x80\x80"
         "7\xc2\xa0",
         true},
        {"word", "o3", false},
        {"word with leading blank", " o3", false},
        {"empty", "", false},
        {"only blanks", "  \t ", false},
        {"lone point", ".", false},
        {"sign alone", "-", false},
        {"exponent without digits", "1e", false},
        {"underscores", "1_000", false},
        {"hexadecimal", "0x1F", false},
        {"two points", "1.2.3", false},
        {"infx", "infx", false},
        {"yes", "yes", false},
        {"unclosed bracket", "[1, 2", false},
        {"mismatched ends", "'x\"", false},
        {"windows path", "C:\\tools", false},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so every failing row is reported under its
    // own name.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_toml_literal(c.value), c.expected);
    }
}

// Fixture that gives each test an empty folder of its own and makes CODEX_HOME name it.
class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps concurrent test processes apart, and remove_all clears whatever an
        // earlier run with the same id left behind.
        root_ = fs::temp_directory_path() / ("vellumax-config-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        home_ = std::make_unique<ScopedEnv>("CODEX_HOME", root_.string());
    }
    void TearDown() override {
        // The CODEX_HOME override is ended first, and only then is the folder deleted.
        home_.reset();
        fs::remove_all(root_);
    }
    std::string file() const { return (root_ / "config.toml").string(); }
    // Binary mode lets CR LF in the test inputs reach the file unchanged, and read() uses it too,
    // so comparisons see the exact bytes.
    void write(const std::string &text) const { std::ofstream(file(), std::ios::binary) << text; }
    std::string read() const {
        std::ifstream in(file(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path root_;
    std::unique_ptr<ScopedEnv> home_;
};

TEST_F(ConfigFile, SetRewritesTheFileLineByLine) {
    struct Case {
        const char *name;
        std::optional<std::string> before; // nullopt: no file
        std::string key;
        std::string value;
        std::string after;
    };
    const Case cases[] = {
        {"missing file", std::nullopt, "model", "o3", "model = \"o3\"\n"},
        {"key absent: new line first, rest byte for byte", "[table]\r\nx = 1\r\nlast", "model",
         "o3", "model = \"o3\"\n[table]\r\nx = 1\r\nlast"},
        {"every setting line replaced, below a table header too",
         "model = 1\n[profile]\n  model\t= 2 # old\n", "model", "3",
         "model = 3\n[profile]\nmodel = 3\n"},
        {"CR LF file with the key comes back with LF only", "a = 1\r\nmodel = 2\r\nb = 3\r\n",
         "model", "4", "a = 1\nmodel = 4\nb = 3\n"},
        {"single line without final LF", "a = 1", "a", "2", "a = 2\n"},
        {"comment and longer key are not the key", "#model = 1\nmodel_provider = \"x\"\n", "model",
         "o3", "model = \"o3\"\n#model = 1\nmodel_provider = \"x\"\n"},
        {"key case matters", "Model = 1\n", "model", "2", "model = 2\nModel = 1\n"},
        {"indentation with non-ASCII white space", "\xc2\xa0model=1\n", "model", "2",
         "model = 2\n"},
        {"vertical tab is no blank before =", "model\v= 1\n", "model", "2",
         "model = 2\nmodel\v= 1\n"},
        {"5 with blanks written bare and trimmed", "", "n", " 5 ", "n = 5\n"},
        {"5 with a trailing line break: trimmed, then checked", "", "n", "5\n", "n = 5\n"},
        {"true between line breaks", "", "b", "\r\ntrue\r\n", "b = true\n"},
        {"leading blank keeps it quoted", "", "m", " o3", "m = \" o3\"\n"},
        {"empty value", "", "m", "", "m = \"\"\n"},
        {"TRUE bare", "", "b", "TRUE", "b = TRUE\n"},
        {"1e5 bare", "", "f", "1e5", "f = 1e5\n"},
        {"NaN bare", "", "f", "NaN", "f = NaN\n"},
        {".5 bare", "", "f", ".5", "f = .5\n"},
        {"array bare", "", "a", "[1, 2]", "a = [1, 2]\n"},
        {"apostrophes kept", "", "s", "'x'", "s = 'x'\n"},
        {"backslash doubled", "", "p", "C:\\tools", "p = \"C:\\\\tools\"\n"},
        {"quote escaped", "", "q", "say \"hi\"", "q = \"say \\\"hi\\\"\"\n"},
        {"line break escaped onto one line", "", "q", "a\nb\r\tc", "q = \"a\\nb\\r\tc\"\n"},
        {"other controls as \\u", "", "q", std::string("\x01\x7f\b\f", 4),
         "q = \"\\u0001\\u007F\\b\\f\"\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a clean state; removing an absent path only returns false, so the
        // first row and the "missing file" row also work.
        fs::remove(file());
        if (c.before) {
            write(*c.before);
        }
        auto result = codex_config_set(c.key, c.value);
        // The streamed message is evaluated only when the assertion fails, so error() is read only
        // on an error result.
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(read(), c.after);
    }
}

// Each row expects the exact error text and an untouched file, so these checks must fail before
// anything is written. A file that is not valid UTF-8 is refused even though its key line could be
// matched.
TEST_F(ConfigFile, RefusesWhatWouldBreakTheFileAndLeavesItUntouched) {
    struct Case {
        const char *name;
        std::string before;
        std::string key;
        std::string value;
        std::string expected;
    };
    const Case cases[] = {
        {"key with a line break", "a = 1\n", "x\ny", "1",
         "Configuration error: key must not contain a line break"},
        {"key with a carriage return", "a = 1\n", "x\r", "1",
         "Configuration error: key must not contain a line break"},
        {"bare value with a line break", "a = 1\n", "a", "[1,\n2]",
         "Configuration error: a bare value must not contain a line break"},
        {"content that is not UTF-8", "a = \xff\n", "a", "2", "stream did not contain valid UTF-8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write(c.before);
        auto result = codex_config_set(c.key, c.value);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.expected);
        EXPECT_EQ(read(), c.before);
    }
}

// Each block's ScopedEnv ends with the block. The blocks check, in order: a non-empty CODEX_HOME
// is used and created with its parents; an unset one falls back to HOME/.codex, which is also
// created; an empty one gives the bare relative name; with both unset, the path and set both fail;
// and a CODEX_HOME that names a file gives the OS error for "not a directory".
TEST_F(ConfigFile, PathComesFromCodexHomeThenHome) {
    {
        const std::string nested = (root_ / "a" / "b").string();
        ScopedEnv home("CODEX_HOME", nested);
        auto path = codex_config_path();
        ASSERT_TRUE(path);
        EXPECT_EQ(*path, nested + "/config.toml");
        EXPECT_TRUE(fs::is_directory(nested));
    }
    {
        ScopedEnv codex("CODEX_HOME", std::nullopt);
        ScopedEnv home("HOME", (root_ / "u1").string());
        auto path = codex_config_path();
        ASSERT_TRUE(path);
        EXPECT_EQ(*path, (root_ / "u1" / ".codex" / "config.toml").string());
        EXPECT_TRUE(fs::is_directory(root_ / "u1" / ".codex"));
    }
    {
        ScopedEnv codex("CODEX_HOME", "");
        auto path = codex_config_path();
        ASSERT_TRUE(path);
        EXPECT_EQ(*path, "config.toml");
    }
    {
        ScopedEnv codex("CODEX_HOME", std::nullopt);
        ScopedEnv home("HOME", std::nullopt);
        auto path = codex_config_path();
        ASSERT_FALSE(path);
        EXPECT_EQ(path.error().message(), "Configuration error: HOME not set");
        auto set = codex_config_set("k", "v");
        ASSERT_FALSE(set);
        EXPECT_EQ(set.error().message(), "Configuration error: HOME not set");
    }
    {
        // CODEX_HOME still names root_ here, so this creates root_/config.toml as a plain file,
        // which is then given as the folder.
        write("x");
        ScopedEnv codex("CODEX_HOME", file()); // a file where the folder should be
        auto path = codex_config_path();
        ASSERT_FALSE(path);
        EXPECT_EQ(path.error().message(), "Not a directory (os error 20)");
    }
}

TEST_F(ConfigFile, AnUnreadableFileIsAnIoErrorAndStaysUntouched) {
    fs::create_directories(file()); // a folder named config.toml cannot be read as a file
    auto result = codex_config_set("k", "v");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is<AppError::Io>());
    EXPECT_EQ(result.error().message(), "Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(file()));

    fs::remove(file());
    // Opening a FIFO for reading blocks until a writer appears, so a plain read would hang this
    // test instead of returning the Io error it expects.
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    auto fifo = codex_config_set("k", "v"); // must not block on the pipe either
    ASSERT_FALSE(fifo);
    EXPECT_TRUE(fifo.error().is<AppError::Io>());
    EXPECT_TRUE(fs::is_fifo(file()));
}

// The expectations are that a failed write leaves the old file whole and that the folder holds
// only config.toml afterwards.
TEST_F(ConfigFile, AFullDiskLeavesTheOldSettingsWhole) {
    // 317 KB of settings; the file system then takes no more than 100 KB per file.
    std::string before;
    // The loop stops at the first line that reaches 317 * 1024 bytes, so the file is slightly
    // larger than that and well over the 100 KB limit.
    for (int i = 0; before.size() < 317 * 1024; ++i) {
        before += "key_" + std::to_string(i) + " = \"some value of a setting\"\n";
    }
    write(before);
    struct sigaction ignore {};
    // A write past RLIMIT_FSIZE raises SIGXFSZ, which would end the process by default; while it
    // is ignored, the write fails with EFBIG instead, and that is the error this test expects.
    ignore.sa_handler = SIG_IGN;
    struct sigaction old_action {};
    ::sigaction(SIGXFSZ, &ignore, &old_action);
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    // Only the soft limit is lowered, so it can be raised back to old_limit right after the call,
    // before read() and later tests write.
    small.rlim_cur = 100 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto result = codex_config_set("model", "o3");
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::sigaction(SIGXFSZ, &old_action, nullptr);

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "File too large (os error 27)");
    const std::string after = read();
    EXPECT_TRUE(after == before) << "the old settings were damaged: " << after.size() << " of "
                                 << before.size() << " bytes left";
    // No temporary file is left beside it.
    std::size_t entries = 0;
    // Counts every entry in root_; one entry means only config.toml is left.
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(root_)) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

// real.toml gets mode 0600 and config.toml is a symlink to it. After the set, the link must still
// be a link, the new content must be visible through it, and the target's mode must be unchanged.
TEST_F(ConfigFile, TheFileKeepsItsModeAndItsLink) {
    const fs::path real = root_ / "real.toml";
    std::ofstream(real) << "a = 1\n";
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(real, file());
    ASSERT_TRUE(codex_config_set("a", "2"));
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(read(), "a = 2\n");
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

} // namespace
} // namespace vellumax::config
