#pragma once
// The main window as the bridge sees it. Calls may come from any thread: work is done on
// the GUI thread, and a caller on the GUI thread itself runs a local event loop while it
// waits, so nothing deadlocks.

#include <QPointer>
#include <atomic>

#include "app/bridge/window_port.h"
#include "app/qt/main_window.h"

namespace carrowen::app {

class QtWindowPort : public WindowPort {
public:
    explicit QtWindowPort(MainWindow* window);

    void evaluate_script(const std::string& script) override;
    bool evaluate_truthy(const std::string& script) override;
    std::optional<std::string> choose_folder(const std::string& start_folder) override;
    std::vector<std::string> choose_files(const std::string& start_folder) override;
    bool ask_yes_no(const std::string& title, const std::string& text) override;
    void minimize() override;
    void toggle_fullscreen() override;
    void destroy() override;

    // Called when the window goes away: pending and later evaluations fail at once.
    void mark_closing() { closing_ = true; }

private:
    // Runs `script` on the GUI thread and waits for its value as JSON-like truthiness.
    bool run_script(const std::string& script);

    QPointer<MainWindow> window_;
    std::atomic<bool> closing_{false};
};

}  // namespace carrowen::app
