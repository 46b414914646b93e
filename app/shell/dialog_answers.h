#pragma once
// Stand-in answers for the native file and folder dialogs, in development builds whose
// build_settings.json names a "dialog_answers" file: end-to-end tests press the page's
// own "Add folder..." and "Choose folder..." buttons, and the dialog that would open
// answers with the file's first line instead. One line per dialog, consumed in turn: the
// chosen paths separated by tabs, or an empty line for a cancelled dialog.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace carrowen::app {

// The next answer, or nullopt when no answers file is configured (show the real dialog).
// An answers file that has run out answers as a cancelled dialog.
std::optional<std::vector<std::string>> next_dialog_answer();

// The same, from a given file (tests).
std::optional<std::vector<std::string>> next_dialog_answer(const std::filesystem::path& answers);

}  // namespace carrowen::app
