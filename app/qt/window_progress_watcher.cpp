/*
 * Polls a source of progress once a second and passes on to the window only what differs from the
 * last look. The last values passed on are kept in shown_, so an unchanged state costs one
 * comparison.
 */
#include "app/qt/window_progress_watcher.h"

#include "app/qt/main_window.h"

namespace carrowen::app {
namespace {

platform::TaskbarMode taskbar_mode(ProgressMode mode) {
    switch (mode) {
        case ProgressMode::normal: return platform::TaskbarMode::normal;
        case ProgressMode::indeterminate: return platform::TaskbarMode::indeterminate;
        case ProgressMode::paused: return platform::TaskbarMode::paused;
        case ProgressMode::none: break;
    }
    return platform::TaskbarMode::none;
}

}  // namespace

WindowProgressWatcher::WindowProgressWatcher(MainWindow* window, Source source, int first_delay_ms)
    : QObject(window), window_(window), source_(std::move(source)) {
    // Seeded with the present title, so the first look does not set the same title again.
    shown_.title = window_->windowTitle().toStdString();
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &WindowProgressWatcher::refresh);
    // With this as its context object, the delayed start is dropped if the watcher is destroyed
    // first.
    QTimer::singleShot(first_delay_ms, this, [this] {
        refresh();
        timer_.start();
    });
}

WindowProgressWatcher::~WindowProgressWatcher() = default;

void WindowProgressWatcher::refresh() {
    const WindowProgress now = source_();
    if (now == shown_) return;
    if (now.title != shown_.title) window_->setWindowTitle(QString::fromStdString(now.title));
    // Tested apart from the title, so a change of title alone never creates the taskbar object.
    if (now.mode != shown_.mode || now.fraction != shown_.fraction) {
        // Made on first use: by then the window has its native handle.
        if (!taskbar_) {
            taskbar_ = platform::make_taskbar_progress(static_cast<std::uintptr_t>(window_->winId()),
                                                       "carrowen");
        }
        taskbar_->show(taskbar_mode(now.mode), now.fraction);
    }
    shown_ = now;
}

}  // namespace carrowen::app
