// logind's inhibitor lock: Inhibit("sleep:idle", ...) hands back a file descriptor, and the
// lock lasts exactly as long as some process keeps that descriptor open.

#include "platform/sleep_inhibitor.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QString>

namespace carrowen::platform {
namespace {

constexpr int CALL_TIMEOUT_MS = 5000;

class LogindLock : public SleepInhibitor {
public:
    explicit LogindLock(int fd) : fd_(fd) {}
    ~LogindLock() override { ::close(fd_); }
    LogindLock(const LogindLock&) = delete;
    LogindLock& operator=(const LogindLock&) = delete;

private:
    int fd_;
};

// Each private bus gets a connection name of its own; the system bus is shared.
QDBusConnection bus_for(const std::string& address) {
    if (address.empty()) return QDBusConnection::systemBus();
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("carrowen-inhibit-%1").arg(serial++);
    return QDBusConnection::connectToBus(QString::fromStdString(address), name);
}

}  // namespace

std::unique_ptr<SleepInhibitor> inhibit_idle_sleep(const InhibitRequest& request) {
    QDBusConnection bus = bus_for(request.bus_address);
    std::unique_ptr<SleepInhibitor> lock;
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
        call << QStringLiteral("sleep:idle") << QString::fromStdString(request.who)
             << QString::fromStdString(request.why) << QStringLiteral("block");
        const QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, CALL_TIMEOUT_MS);
        if (reply.isValid() && reply.value().isValid()) {
            // The reply's copy closes with it; ours must outlive it.
            const int fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
            if (fd >= 0) lock = std::make_unique<LogindLock>(fd);
        }
    }
    if (!request.bus_address.empty()) QDBusConnection::disconnectFromBus(bus.name());
    return lock;
}

}  // namespace carrowen::platform
