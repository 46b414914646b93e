#pragma once
// What the bridge and the shell need from the main window, as a plain interface: the Qt
// window implements it, tests pass a recorder. Every member may be called from any
// thread (bridge threads, workers); implementations hop to the GUI thread themselves and
// must not deadlock when called on it.

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace carrowen::app {

// How a script handed to the page ended.
struct ScriptOutcome {
    bool ran = false;  // false: the page could not run it, `error` says why
    bool truthy = false;
    std::string error;
};
using ScriptAnswer = std::function<void(const ScriptOutcome&)>;

class WindowPort {
public:
    virtual ~WindowPort() = default;

    // Hands `script` to the page's main world and returns without waiting. `answer` is
    // called at most once, on any thread: when the page has run it (with the truthiness
    // of its value) or when it cannot run (no page, window closing). A page that reloads
    // or crashes may never answer. Once `abandon` is requested a script that has not
    // reached the page yet is not started.
    virtual void run_script(const std::string& script, ScriptAnswer answer,
                            std::stop_token abandon = {}) = 0;
    // True on the thread that runs the window: answers arrive through its event loop,
    // so it must never wait for them.
    virtual bool on_window_thread() const { return false; }

    // Native dialogs; `start_folder` empty means the dialog's default folder.
    virtual std::optional<std::string> choose_folder(const std::string& start_folder) = 0;
    virtual std::vector<std::string> choose_files(const std::string& start_folder) = 0;
    // Native save dialog starting at `suggested_path` (folder and file name), offering
    // `filter` ("CSV file (*.csv)"); the chosen path, or none when cancelled.
    virtual std::optional<std::string> choose_save_file(const std::string& suggested_path,
                                                        const std::string& filter) = 0;
    // Native yes/no question.
    virtual bool ask_yes_no(const std::string& title, const std::string& text) = 0;

    virtual void minimize() = 0;
    virtual void toggle_fullscreen() = 0;
    // Destroys the window; its event loop then returns. Throws on failure.
    virtual void destroy() = 0;
};

}  // namespace carrowen::app
