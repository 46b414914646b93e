/*
 * Passes the page's window controls on to the window, held through a QPointer that turns null when
 * the window is destroyed.
 */
#include "updater/qt/updater_api.h"

#include <QWindow>

namespace carrowen::updater {

UpdaterAPI::UpdaterAPI(QWidget* window, QObject* parent) : QObject(parent), window_(window) {}

void UpdaterAPI::minimize_window() {
    if (window_) window_->showMinimized();
}

void UpdaterAPI::maximize_window() {
    if (window_) window_->showMaximized();
}

void UpdaterAPI::close_window() {
    if (window_) window_->close();
}

void UpdaterAPI::startWindowDrag() {
    if (!window_) return;
    // A widget has no native handle until its window has been created.
    if (QWindow* handle = window_->windowHandle()) handle->startSystemMove();
}

}  // namespace carrowen::updater
