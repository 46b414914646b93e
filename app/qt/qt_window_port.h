#pragma once
// The main window as the bridge sees it. Calls may come from any thread: work is done on
// the GUI thread. Nothing here waits on the GUI thread without also watching for the
// window closing, so a thread blocked in a dialog or on the page cannot hold up the exit.

#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "app/bridge/window_port.h"
#include "app/qt/main_window.h"

namespace carrowen::app {

class QtWindowPort : public WindowPort {
public:
    explicit QtWindowPort(MainWindow* window);

    void run_script(const std::string& script, ScriptAnswer answer, std::stop_token abandon = {}) override;
    bool on_window_thread() const override;
    std::optional<std::string> choose_folder(const std::string& start_folder) override;
    std::vector<std::string> choose_files(const std::string& start_folder) override;
    std::optional<std::string> choose_save_file(const std::string& suggested_path, const std::string& filter) override;
    bool ask_yes_no(const std::string& title, const std::string& text) override;
    void minimize() override;
    void toggle_fullscreen() override;
    void destroy() override;

    // Called when the window goes away: scripts still waiting for the page are answered
    // with a failure, waits for the GUI thread end, and later calls fail at once.
    void mark_closing();

    // Shared with work queued to the GUI thread, which may run after the port is gone.
    struct Shared {
        std::mutex lock;
        std::condition_variable_any changed;  // a GUI task ended or the window is closing
        bool closing = false;
        std::uint64_t next_id = 0;
        std::map<std::uint64_t, ScriptAnswer> pending;  // scripts the page has not answered
        void answer(std::uint64_t id, const ScriptOutcome& outcome);
    };

private:
    // Runs `work` on the GUI thread and waits until it ran; false when the window closed
    // first (the work may then still run later, or never).
    bool run_on_gui(std::function<void()> work);

    QPointer<MainWindow> window_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace carrowen::app
