/*
 * Serves the Inhibit call of logind's Manager on a given bus and lets a test see whether the
 * caller still holds its lock. A thread owns the bus connection and an event loop; for a valid
 * call Manager has record() make a pipe, sends the write end to the caller and leaves the read end
 * here. The pipe hangs up once the last write end is closed, which held() and wait_released()
 * detect. The constructor returns only after the name and object are registered, or throws.
 */
#include "tests/fakes/logind/fake_logind.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <condition_variable>
#include <stdexcept>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QEventLoop>
#include <QMetaObject>

namespace carrowen::testing {
namespace {

constexpr const char* SERVICE = "org.freedesktop.login1";
constexpr const char* PATH = "/org/freedesktop/login1";
constexpr const char* MANAGER = "org.freedesktop.login1.Manager";

class Manager : public QDBusVirtualObject {
public:
    explicit Manager(FakeLogind& owner) : owner_(owner) {}

    QString introspect(const QString&) const override { return {}; }

    // Returning true tells Qt the message was dealt with, so the refusals return it too after
    // sending their own error reply.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String(MANAGER) || message.member() != QLatin1String("Inhibit")) {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("not here")));
            return true;
        }
        const QList<QVariant> args = message.arguments();
        if (args.size() != 4) {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("ssss")));
            return true;
        }
        const int write_end = owner_.record({args[0].toString().toStdString(), args[1].toString().toStdString(),
                                             args[2].toString().toStdString(), args[3].toString().toStdString()});
        const QDBusUnixFileDescriptor fd(write_end);  // a copy of its own
        ::close(write_end);
        connection.send(message.createReply(QVariant::fromValue(fd)));
        return true;
    }

private:
    FakeLogind& owner_;
};

// Readable with nothing to read: every write end is closed.
bool given_back(int read_end, int timeout_ms) {
    pollfd entry{read_end, POLLIN, 0};
    if (::poll(&entry, 1, timeout_ms) <= 0) return false;
    char c;
    // A read of 0 bytes is end of file. A timeout or a failed poll has already returned false
    // above.
    return ::read(read_end, &c, 1) == 0 || (entry.revents & POLLHUP) != 0;
}

}  // namespace

// Startup handshake between constructor and thread, guarded by `lock`. `loop` is set only while it
// may be asked to quit.
struct FakeLogind::Service {
    std::mutex lock;
    std::condition_variable ready;
    bool started = false;
    std::string error;
    QEventLoop* loop = nullptr;
};

FakeLogind::FakeLogind(const std::string& bus_address) : service_(std::make_shared<Service>()) {
    auto service = service_;
    threads_.start("fake-logind", [this, service, bus_address](std::stop_token) {
        const QString name = QStringLiteral("fake-logind");
        std::string error;
        {
            QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(bus_address), name);
            Manager manager(*this);
            QEventLoop loop;
            if (!bus.isConnected()) error = "cannot reach the bus";
            else if (!bus.registerService(QLatin1String(SERVICE))) error = "cannot own the name";
            else if (!bus.registerVirtualObject(QLatin1String(PATH), &manager)) error = "cannot serve the object";
            {
                std::lock_guard guard(service->lock);
                service->error = error;
                service->loop = error.empty() ? &loop : nullptr;
                service->started = true;
            }
            service->ready.notify_all();
            if (error.empty()) loop.exec();
            bus.unregisterObject(QLatin1String(PATH));
            {
                std::lock_guard guard(service->lock);
                // Cleared under the lock before the loop is destroyed, so the destructor cannot
                // post to a dead object.
                service->loop = nullptr;
            }
        }
        // Done after the block so that `bus` is gone first; it frees the name for a later
        // connection.
        QDBusConnection::disconnectFromBus(name);
    });
    std::unique_lock guard(service_->lock);
    // The predicate covers a thread that was ready before the wait began, as well as spurious
    // wakeups.
    service_->ready.wait(guard, [this] { return service_->started; });
    if (!service_->error.empty()) {
        const std::string error = service_->error;
        guard.unlock();
        // A constructor that throws gets no destructor call, so the thread is joined here.
        threads_.join();
        throw std::runtime_error("fake logind: " + error);
    }
}

FakeLogind::~FakeLogind() {
    {
        std::lock_guard guard(service_->lock);
        // Queued, so quit runs on the loop's own thread; if exec() has not begun yet, the event
        // waits for it.
        if (service_->loop) QMetaObject::invokeMethod(service_->loop, "quit", Qt::QueuedConnection);
    }
    threads_.join();
    for (int fd : read_ends_) ::close(fd);
}

int FakeLogind::record(InhibitCall call) {
    int ends[2];
    // O_CLOEXEC keeps programs started by this process from inheriting an end and holding the pipe
    // open.
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::lock_guard guard(lock_);
    // Both lists grow under one lock, so an index means the same call in each.
    calls_.push_back(std::move(call));
    read_ends_.push_back(ends[0]);
    return ends[1];
}

std::vector<InhibitCall> FakeLogind::calls() const {
    std::lock_guard guard(lock_);
    return calls_;
}

bool FakeLogind::held(std::size_t index) const {
    int fd = -1;
    {
        std::lock_guard guard(lock_);
        if (index >= read_ends_.size()) return false;
        fd = read_ends_[index];
    }
    pollfd entry{fd, POLLIN, 0};
    // A result of 0 means no data and no hang-up, so a write end is still open.
    return ::poll(&entry, 1, 0) == 0;
}

bool FakeLogind::wait_released(std::size_t index) const {
    int fd = -1;
    {
        std::lock_guard guard(lock_);
        if (index >= read_ends_.size()) return false;
        fd = read_ends_[index];
    }
    // Waits up to ten seconds without the lock, so record() can go on serving calls meanwhile.
    return given_back(fd, 10000);
}

std::size_t FakeLogind::held_count() const {
    std::size_t count = 0;
    // Entries are only ever appended, so these indexes stay valid; calls arriving during the loop
    // are not counted.
    const std::size_t total = calls().size();
    for (std::size_t i = 0; i < total; ++i)
        if (held(i)) ++count;
    return count;
}

}  // namespace carrowen::testing
