#include "tests/app/app_test_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace carrowen::app::test {

std::vector<LogLine> LogCapture::lines() const { return capture_->lines(); }

// Names are compared whole: "ui" matches the root name plus ".ui", not loggers beneath it, and ""
// matches the root alone.
std::vector<std::string> LogCapture::messages(std::string_view logger, Level level) const {
    const std::string name =
        logger.empty() ? app_logger::ROOT_NAME : std::string(app_logger::ROOT_NAME) + "." + std::string(logger);
    std::vector<std::string> out;
    for (const auto& line : lines()) {
        if (line.logger == name && line.level == level) out.push_back(line.message);
    }
    return out;
}

std::vector<LogLine> LogCapture::api_lines() const {
    std::vector<LogLine> out;
    for (const auto& line : lines()) {
        if (line.logger == std::string(app_logger::ROOT_NAME) + ".api") out.push_back(line);
    }
    return out;
}

// The answer arrives before this returns, so a test can check the outcome without waiting. Failing
// scripts are recorded too.
void RecordingWindow::run_script(const std::string& script, ScriptAnswer answer, std::stop_token) {
    scripts.push_back(script);
    if (script_fails) answer(ScriptOutcome{false, false, "page is gone"});
    else answer(ScriptOutcome{true, truthy_answer, ""});
}

std::optional<std::string> RecordingWindow::choose_folder(const std::string& start_folder) {
    dialog_start_folders.push_back(start_folder);
    return folder_answer;
}

std::vector<std::string> RecordingWindow::choose_files(const std::string& start_folder) {
    dialog_start_folders.push_back(start_folder);
    return files_answer;
}

std::optional<std::string> RecordingWindow::choose_save_file(const std::string& suggested_path,
                                                             const std::string& filter) {
    save_dialogs.emplace_back(suggested_path, filter);
    return save_answer;
}

bool RecordingWindow::ask_yes_no(const std::string& title, const std::string& text) {
    questions.emplace_back(title, text);
    return yes_no_answer;
}

void RecordingWindow::destroy() {
    // Counted before the throw, so a failed attempt still shows.
    ++destroyed;
    if (destroy_fails) throw std::runtime_error("cannot destroy");
}

}  // namespace carrowen::app::test
