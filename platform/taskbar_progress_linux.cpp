/*
 * Reports progress to the desktop's launcher by broadcasting D-Bus signals. The factory builds an
 * object that holds the program's launcher URI and a bus connection for its lifetime. Each call to
 * show sends one signal with the URI and the complete progress state, so nothing has to be
 * remembered between calls.
 */
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

#include "platform/taskbar_progress.h"

namespace carrowen::platform {
namespace {

// The launcher listens for the signal on the session bus; no answer comes back, and
// without a bus or a listener nothing happens.
class LauncherEntryProgress : public TaskbarProgress {
public:
    LauncherEntryProgress(const std::string& desktop_id, const std::string& bus_address)
        : app_uri_(QStringLiteral("application://") + QString::fromStdString(desktop_id) +
                   QStringLiteral(".desktop")),
          bus_(bus_address.empty()
                   ? QDBusConnection::sessionBus()
                   : QDBusConnection::connectToBus(QString::fromStdString(bus_address),
                                                   QStringLiteral("carrowen-launcher-entry"))) {}

    void show(TaskbarMode mode, double fraction) override {
        QVariantMap properties;
        // Only a visible flag and a number are sent: paused looks the same as normal, and
        // indeterminate hides the bar just as none does.
        const bool visible = mode == TaskbarMode::normal || mode == TaskbarMode::paused;
        properties.insert(QStringLiteral("progress"), visible ? fraction : 0.0);
        properties.insert(QStringLiteral("progress-visible"), visible);
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/com/canonical/unity/launcherentry/carrowen"),
            QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
        signal << app_uri_ << properties;
        bus_.send(signal);
    }

private:
    QString app_uri_;
    QDBusConnection bus_;
};

}  // namespace

// The window handle is not needed here, because the launcher finds the program by its URI.
std::unique_ptr<TaskbarProgress> make_taskbar_progress(std::uintptr_t, const std::string& desktop_id,
                                                       const std::string& bus_address) {
    return std::make_unique<LauncherEntryProgress>(desktop_id, bus_address);
}

}  // namespace carrowen::platform
