/*
 * Turns transfer events into tray notifications. page_event filters by name and queues the event
 * to the application's thread, decide asks notices_ whether it deserves a notice, and a click on
 * the message or the tray icon ends in bring_forward.
 */
#include "app/qt/desktop_notifier.h"

#include <QApplication>
#include <QMetaObject>

#include "app/shell/setting_switch.h"
#include "app_logger/logger.h"

namespace carrowen::app {

DesktopNotifier::DesktopNotifier(QWidget* window) : window_(window) {
    tray_.setIcon(window->windowIcon().isNull() ? QApplication::windowIcon() : window->windowIcon());
    tray_.setToolTip(window->windowTitle());
    connect(&tray_, &QSystemTrayIcon::messageClicked, this, [this] { bring_forward(); });
    connect(&tray_, &QSystemTrayIcon::activated, this, [this] { bring_forward(); });
}

void DesktopNotifier::page_event(QPointer<DesktopNotifier> notifier, std::string_view name,
                                 const std::vector<Json>& args) {
    // Other events are turned away here, before the arguments are copied and posted.
    if (name != "onTransferComplete" && name != "onTransferStopped" && name != "onDriveUploadLimit") return;
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return;
    // Posted to the application, which outlives the notifier.
    QMetaObject::invokeMethod(
        application,
        [notifier, event = std::string(name), args] {
            // The event name was copied into a string because the caller's view may be dead by
            // now.
            if (notifier) notifier->decide(event, args);
        },
        Qt::QueuedConnection);
}

void DesktopNotifier::decide(const std::string& name, const std::vector<Json>& args) {
    const bool in_front = window_ && window_->isVisible() && !window_->isMinimized() && window_->isActiveWindow();
    // notices_ is told of the event even when the window is in front, and an empty result means
    // nothing to show.
    const auto notice = notices_.on_page_event(name, args, in_front, general_switch_on("notifications"));
    if (!notice) return;
    // Gives up only when both are lacking; either one is enough to try.
    if (!QSystemTrayIcon::isSystemTrayAvailable() && !QSystemTrayIcon::supportsMessages()) {
        app_logger::get_logger().debug("No desktop notifications on this system");
        return;
    }
    // The tray entry exists only while a notice waits to be seen.
    tray_.show();
    tray_.showMessage(QString::fromStdString(notice->title), QString::fromStdString(notice->text),
                      QSystemTrayIcon::Information);
}

void DesktopNotifier::bring_forward() {
    tray_.hide();
    if (!window_) return;
    // show() alone would leave a minimized window minimized, while showNormal() would undo a
    // maximized one.
    if (window_->isMinimized()) window_->showNormal();
    else window_->show();
    window_->raise();
    window_->activateWindow();
}

}  // namespace carrowen::app
