// FIXME: placeholder bodies until the file-system commands land; each rejects with a clear text.
#include "commands/file_system/file_system.hpp"
#include "main/write_file.hpp"

namespace vellumax {
namespace {
// Every rejection is a Command error whose text is the command's name followed by " is not
// available yet", for example "read_dir is not available yet".
AppError pending(const char* name) { return AppError::command(std::string(name) + " is not available yet"); }
} // namespace

namespace file_system {
// Writes the entry as a JSON object with the keys is_dir, name and path.
void to_json(nlohmann::json& json, const DirEntry& entry) {
    json = nlohmann::json{{"is_dir", entry.is_dir}, {"name", entry.name}, {"path", entry.path}};
}
Result<std::string> read_file(const std::string&) { return fail(pending("read_file")); }
Result<std::vector<DirEntry>> read_dir(const std::string&) { return fail(pending("read_dir")); }
Result<void> remove_file(const std::string&) { return fail(pending("remove_file")); }
Result<void> clear_dir(const std::string&) { return fail(pending("clear_dir")); }
Result<std::string> create_new_file() { return fail(pending("create_new_file")); }
Result<std::string> drafts_dir() { return fail(pending("drafts_dir")); }
} // namespace file_system

// Rejects in the same way as the file_system commands, but lives in the vellumax namespace.
Result<void> write_file(const std::string&, const std::string&) { return fail(pending("write_file")); }
} // namespace vellumax
