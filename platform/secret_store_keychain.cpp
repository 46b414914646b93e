// Keychain store for Linux (Secret Service over D-Bus) and macOS (login keychain),
// through QtKeychain.
//
// QtKeychain runs its jobs as asynchronous Qt jobs queued on a process-wide executor
// that lives in the thread of its first caller and is told about finished jobs through
// that thread's event loop. Running jobs on whatever thread asks (bridge threads come
// and go, the GUI thread may be blocked waiting for one of them) could leave that
// executor waiting forever. So every job runs on one long-lived thread of this store
// with its own event loop; callers hand work over and wait for its result.

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <qt6keychain/keychain.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "base/clock.h"
#include "base/named_thread.h"
#include "platform/secret_store.h"

namespace carrowen::platform {
namespace {

// Long enough for a person to answer an unlock prompt of the keyring.
constexpr double KEYCHAIN_WAIT_SECONDS = 120.0;

class KeychainThread {
public:
    KeychainThread() {
        thread_ = start_named_thread("keychain", [this](std::stop_token) { run(); });
        std::unique_lock lock(mutex_);
        ready_cv_.wait(lock, [this] { return started_; });
    }

    ~KeychainThread() {
        std::lock_guard lock(mutex_);
        if (loop_) QMetaObject::invokeMethod(loop_, "quit", Qt::QueuedConnection);
    }

    KeychainThread(const KeychainThread&) = delete;
    KeychainThread& operator=(const KeychainThread&) = delete;

    // Runs `work` on the keychain thread and waits for it; its exception is rethrown here.
    // A keychain that never answers (a prompt nobody can see) fails the call after
    // KEYCHAIN_WAIT_SECONDS; `work` must then own everything it touches.
    template <typename Result>
    Result run_on_thread(std::function<Result()> work) {
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
        auto result = task->get_future();
        {
            std::lock_guard lock(mutex_);
            if (!context_ ||
                !QMetaObject::invokeMethod(context_, [task] { (*task)(); }, Qt::QueuedConnection))
                throw SecretStoreError("The system keychain is no longer available (the program is closing)");
        }
        const double deadline = clock::now() + KEYCHAIN_WAIT_SECONDS;
        while (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            if (clock::now() >= deadline) throw SecretStoreError("The system keychain did not answer in time");
            clock::sleep_for(0.01, [&result] {
                return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            });
        }
        return result.get();
    }

private:
    void run() {
        if (!QCoreApplication::instance()) {
            std::lock_guard lock(mutex_);
            started_ = true;
            ready_cv_.notify_all();
            return;
        }
        QEventLoop loop;
        QObject context;
        // The application is ending: stop taking work before Qt goes away.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &context,
                         [&loop] { loop.quit(); });
        {
            std::lock_guard lock(mutex_);
            loop_ = &loop;
            context_ = &context;
            started_ = true;
        }
        ready_cv_.notify_all();
        loop.exec();
        std::lock_guard lock(mutex_);
        loop_ = nullptr;
        context_ = nullptr;
    }

    std::mutex mutex_;
    std::condition_variable ready_cv_;
    bool started_ = false;
    QEventLoop* loop_ = nullptr;
    QObject* context_ = nullptr;
    std::jthread thread_;
};

// The one keychain thread of the process. QtKeychain's executor stays bound to the
// thread that first used it, so this thread lives until the application object goes
// away and is never started again after that.
struct KeychainThreadHolder {
    std::mutex lock;
    std::unique_ptr<KeychainThread> thread;
    bool finished = false;
};

KeychainThreadHolder& holder() {
    static KeychainThreadHolder h;
    return h;
}

// Runs when the application object is destroyed: the thread ends while Qt still exists.
void stop_keychain_thread() {
    std::unique_ptr<KeychainThread> ending;
    {
        std::lock_guard guard(holder().lock);
        holder().finished = true;
        ending = std::move(holder().thread);
    }
}

KeychainThread& keychain_thread() {
    if (!QCoreApplication::instance())
        throw SecretStoreError("The system keychain cannot be used before the application has started");
    std::lock_guard guard(holder().lock);
    if (holder().finished)
        throw SecretStoreError("The system keychain is no longer available (the program is closing)");
    if (!holder().thread) {
        holder().thread = std::make_unique<KeychainThread>();
        qAddPostRoutine(stop_keychain_thread);
    }
    return *holder().thread;
}

// Runs one job to its end on the calling (keychain) thread.
void run_job(QKeychain::Job& job) {
    job.setAutoDelete(false);
    job.setInsecureFallback(false);  // never store the secret in clear
    QEventLoop wait;
    QObject::connect(&job, &QKeychain::Job::finished, &wait, &QEventLoop::quit);
    job.start();
    wait.exec();
}

[[noreturn]] void fail(const char* action, const QKeychain::Job& job) {
    std::string why = job.errorString().toStdString();
    if (job.error() == QKeychain::NoBackendAvailable || why.empty())
        why = "no keychain service is available" + (why.empty() ? std::string() : " (" + why + ")");
    throw SecretStoreError(std::string("Could not ") + action +
                           " the system keychain: " + why +
                           ". On Linux a Secret Service (such as GNOME Keyring) must be running and unlocked.");
}

class KeychainSecretStore final : public SecretStore {
public:
    std::string mechanism() const override { return "keychain"; }

    std::optional<std::string> read(const std::string& name) override {
        std::lock_guard serial(serial_);
        return thread().run_on_thread<std::optional<std::string>>([name]() -> std::optional<std::string> {
            QKeychain::ReadPasswordJob job(QString::fromUtf8(SECRET_SERVICE_NAME));
            job.setKey(QString::fromStdString(name));
            run_job(job);
            if (job.error() == QKeychain::EntryNotFound) return std::nullopt;
            if (job.error() != QKeychain::NoError) fail("read from", job);
            const QByteArray data = job.binaryData();
            return std::string(data.constData(), static_cast<size_t>(data.size()));
        });
    }

    void write(const std::string& name, const std::string& value) override {
        std::lock_guard serial(serial_);
        thread().run_on_thread<void>([name, value] {
            QKeychain::WritePasswordJob job(QString::fromUtf8(SECRET_SERVICE_NAME));
            job.setKey(QString::fromStdString(name));
            job.setBinaryData(QByteArray(value.data(), static_cast<qsizetype>(value.size())));
            run_job(job);
            if (job.error() != QKeychain::NoError) fail("save to", job);
        });
    }

    void remove(const std::string& name) override {
        std::lock_guard serial(serial_);
        thread().run_on_thread<void>([name] {
            QKeychain::DeletePasswordJob job(QString::fromUtf8(SECRET_SERVICE_NAME));
            job.setKey(QString::fromStdString(name));
            run_job(job);
            if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
                fail("remove from", job);
        });
    }

private:
    static KeychainThread& thread() { return keychain_thread(); }

    std::mutex serial_;  // one job at a time: QtKeychain's executor runs them in turn anyway
};

}  // namespace

std::unique_ptr<SecretStore> make_system_secret_store(const std::filesystem::path&) {
    return std::make_unique<KeychainSecretStore>();
}

}  // namespace carrowen::platform
