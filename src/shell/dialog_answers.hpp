#pragma once

// The dialogs' test mode: with VELLUMAX_TEST_DIALOG_DIR naming a folder, no dialog is shown.
// Each request is appended as one JSON line {"kind": ..., "options": {...}} to
// <dir>/requests.jsonl; answers are taken from <dir>/answers.json, a JSON object of queues
// {"open": [...], "save": [...], "confirm": [...]}: the first element of the kind's queue is
// removed (the file is rewritten) and is the answer. With no answer queued (or no file, or a file
// that does not parse yet) the request stays pending and the shell looks again every 50 ms.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vellumax::shell {

class DialogAnswers {
public:
    explicit DialogAnswers(std::filesystem::path folder) : folder_(std::move(folder)) {}

    /// The folder named by VELLUMAX_TEST_DIALOG_DIR, if it is set and not empty.
    [[nodiscard]] static std::optional<DialogAnswers> from_environment();

    /// Appends one request line.
    void record(std::string_view kind, const nlohmann::json &options) const;
    /// Removes and returns the first queued answer of `kind`, if there is one.
    [[nodiscard]] std::optional<nlohmann::json> take(std::string_view kind) const;

    [[nodiscard]] const std::filesystem::path &folder() const { return folder_; }

private:
    std::filesystem::path folder_;
};

} // namespace vellumax::shell
