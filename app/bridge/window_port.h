#pragma once
// What the bridge and the shell need from the main window, as a plain interface: the Qt
// window implements it, tests pass a recorder. Every member may be called from any
// thread (bridge threads, workers); implementations hop to the GUI thread themselves and
// must not deadlock when called on it.

#include <optional>
#include <string>
#include <vector>

namespace carrowen::app {

class WindowPort {
public:
    virtual ~WindowPort() = default;

    // Runs `script` in the page's main world and waits until it has run. Throws
    // std::runtime_error when the page cannot run it (no page, window closing).
    virtual void evaluate_script(const std::string& script) = 0;
    // Runs `script` and waits for its value; true exactly when the value is truthy.
    // Throws std::runtime_error when it cannot be run.
    virtual bool evaluate_truthy(const std::string& script) = 0;

    // Native dialogs; `start_folder` empty means the dialog's default folder.
    virtual std::optional<std::string> choose_folder(const std::string& start_folder) = 0;
    virtual std::vector<std::string> choose_files(const std::string& start_folder) = 0;
    // Native yes/no question.
    virtual bool ask_yes_no(const std::string& title, const std::string& text) = 0;

    virtual void minimize() = 0;
    virtual void toggle_fullscreen() = 0;
    // Destroys the window; its event loop then returns. Throws on failure.
    virtual void destroy() = 0;
};

}  // namespace carrowen::app
