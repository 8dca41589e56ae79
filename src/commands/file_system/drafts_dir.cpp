#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include "commands/file_system/file_system.hpp"
#include "platform/files.hpp"
#include "platform/utf8.hpp"

namespace vellumax::file_system {

namespace {

constexpr const char *app_identifier = "com.vellumax.editor";
constexpr int max_folders = 64;

/// The name of the n-th drafts folder (from 1): "drafts", then "drafts-2", "drafts-3", ...
std::string folder_name(int number) {
    return number == 1 ? std::string("drafts") : "drafts-" + std::to_string(number);
}

/// The drafts folder this process owns, per application folder. Each running instance holds an
/// exclusive lock on the lock file of its folder for its whole life ("drafts.lock" beside
/// "drafts"), so a second instance takes the next free folder and never offers, clears or
/// overwrites the drafts of a live one; the lock goes with the process, so a crashed instance's
/// folder is free again at once and its drafts are found by the next start. The lock files live
/// outside the folders, which the page clears.
class OwnedFolders {
public:
    std::string folder_for(const std::string &app_dir) {
        std::error_code ignored;
        const std::string key = std::filesystem::weakly_canonical(app_dir, ignored).string();
        const std::lock_guard lock(mutex_);
        if (const auto found = owned_.find(key); found != owned_.end()) {
            return found->second;
        }
        std::string name = folder_name(1);
        for (int number = 1; number <= max_folders; ++number) {
            const std::string lock_path = join_path(app_dir, folder_name(number) + ".lock");
            const int fd =
                ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0) {
                break; // no locks here: the first folder, as without them
            }
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                name = folder_name(number); // the descriptor stays open: the lock lasts
                owned_.emplace(key, name);
                return name;
            }
            const int code = errno;
            ::close(fd);
            if (code != EWOULDBLOCK) {
                break; // a file system without locks
            }
        }
        return name;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::string> owned_;
};

OwnedFolders &owned_folders() {
    static OwnedFolders folders;
    return folders;
}

} // namespace

Result<std::string> drafts_dir() {
    const auto data_dir = user_base_dir("XDG_DATA_HOME", ".local/share");
    if (!data_dir) {
        return fail(ShellError{"unknown path"});
    }
    const std::string app_dir = join_path(*data_dir, app_identifier);
    // Private to the user, as the data folder's own convention asks for folders made in it.
    if (auto made = make_dirs(app_dir, 0700); !made) {
        return fail(std::move(made.error()));
    }
    const std::string path = join_path(app_dir, owned_folders().folder_for(app_dir));
    if (auto made = make_dirs(path, 0700); !made) {
        return fail(std::move(made.error()));
    }
    return utf8_lossy(path);
}

} // namespace vellumax::file_system
