#pragma once
// Shows the transfer notices (app/shell/transfer_notice.h) as desktop notifications
// through the system tray; clicking one brings the window forward.

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <string_view>
#include <vector>

#include "app/bridge/bridge_error.h"
#include "app/shell/transfer_notice.h"

namespace carrowen::app {

class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    // Lives on the window's thread and goes before the window.
    explicit DesktopNotifier(QWidget* window);

    // Any thread, also while `notifier` goes; returns at once. The notice is decided and
    // shown on the window's thread, and dropped when the notifier is gone by then.
    static void page_event(QPointer<DesktopNotifier> notifier, std::string_view name, const std::vector<Json>& args);

private:
    void decide(const std::string& name, const std::vector<Json>& args);
    void bring_forward();

    QPointer<QWidget> window_;
    QSystemTrayIcon tray_;
    TransferNotices notices_;
};

}  // namespace carrowen::app
