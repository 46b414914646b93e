/*
 * Serves dialog answers from a text file used as a queue: each call takes the first line and
 * writes the remainder back.
 */
#include "app/shell/dialog_answers.h"

#include <fstream>
#include <mutex>
#include <sstream>

#include "app_config/app_config.h"

namespace carrowen::app {
namespace {

std::mutex g_lock;  // one dialog at a time takes a line

}  // namespace

std::optional<std::vector<std::string>> next_dialog_answer(const std::filesystem::path& answers) {
    std::lock_guard guard(g_lock);
    std::ifstream in(answers, std::ios::binary);
    std::vector<std::string> chosen;
    // A file that cannot be opened gives an empty list, a cancelled dialog, and not nullopt, which
    // would open the real one.
    if (!in) return chosen;
    std::string first;
    std::getline(in, first);
    std::stringstream rest;
    rest << in.rdbuf();
    in.close();
    std::ofstream(answers, std::ios::binary | std::ios::trunc) << rest.str();

    std::stringstream paths(first);
    std::string path;
    // Empty pieces are skipped: "a", two tabs and "b" give two paths.
    while (std::getline(paths, path, '\t'))
        if (!path.empty()) chosen.push_back(path);
    return chosen;
}

std::optional<std::vector<std::string>> next_dialog_answer() {
    const std::string file = app_config::build_settings().dialog_answers;
    if (file.empty()) return std::nullopt;
    return next_dialog_answer(file);
}

}  // namespace carrowen::app
