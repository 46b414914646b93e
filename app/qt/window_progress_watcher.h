#pragma once
// Keeps the window's title and its taskbar / dock / launcher progress in step with the
// running transfers, once a second on the window's thread.

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/shell/window_progress.h"
#include "platform/taskbar_progress.h"

namespace carrowen::app {

class MainWindow;

class WindowProgressWatcher : public QObject {
    Q_OBJECT
public:
    using Source = std::function<WindowProgress()>;

    // Starts after `first_delay_ms`: the Windows start-up steps find the window by its
    // plain title, so it stays untouched until they are done.
    WindowProgressWatcher(MainWindow* window, Source source, int first_delay_ms = 4000);
    ~WindowProgressWatcher() override;

    // One look now (also what the timer runs).
    void refresh();

private:
    MainWindow* window_;
    Source source_;
    std::unique_ptr<platform::TaskbarProgress> taskbar_;
    WindowProgress shown_;
    QTimer timer_;
};

}  // namespace carrowen::app
