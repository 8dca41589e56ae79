/*
 * Backs the dialogs' test mode with two files in one folder: record appends each request as one
 * line, and take removes the first answer of a kind's queue from answers.json and writes the rest
 * back. Each take reads the file again, so a test can add answers while the shell runs.
 */
#include "shell/dialog_answers.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "shell/script_text.hpp"

namespace vellumax::shell {

using nlohmann::json;

std::optional<DialogAnswers> DialogAnswers::from_environment() {
    const char *folder = std::getenv("VELLUMAX_TEST_DIALOG_DIR");
    // An empty value counts as unset, so test mode stays off.
    if (folder == nullptr || *folder == '\0') {
        return std::nullopt;
    }
    return DialogAnswers(folder);
}

void DialogAnswers::record(std::string_view kind, const json &options) const {
    std::ofstream out(folder_ / "requests.jsonl", std::ios::app | std::ios::binary);
    out << json_text(json{{"kind", std::string(kind)}, {"options", options}}) << '\n';
}

std::optional<json> DialogAnswers::take(std::string_view kind) const {
    const auto path = folder_ / "answers.json";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    // With exceptions disabled, text that is malformed or only half written parses to a discarded
    // value and fails is_object, so nothing is answered and the caller simply tries again later.
    json answers = json::parse(text.str(), nullptr, false);
    if (!answers.is_object()) {
        return std::nullopt;
    }
    const auto queue = answers.find(std::string(kind));
    // A missing, non-array or empty queue answers nothing and leaves the file untouched.
    if (queue == answers.end() || !queue->is_array() || queue->empty()) {
        return std::nullopt;
    }
    json answer = queue->front();
    // For example, {"open": ["/a", "/b"]} returns "/a" and is written back as {"open": ["/b"]}.
    queue->erase(queue->begin());
    // Written beside and renamed, so that a reader never sees half a file.
    const auto temporary = folder_ / "answers.json.shell-tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << json_text(answers);
    }
    std::error_code ignored;
    // The error-code overload keeps a failed rename from throwing.
    std::filesystem::rename(temporary, path, ignored);
    return answer;
}

} // namespace vellumax::shell
