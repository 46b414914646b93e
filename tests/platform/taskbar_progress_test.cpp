// The launcher progress reaches the bus as the Unity launcher protocol's Update signal,
// which docks and Plasma listen for. On a D-Bus daemon of the test's own.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QVariantMap>

#include <gtest/gtest.h>

#include "platform/taskbar_progress.h"
#include "tests/fakes/logind/private_bus.h"

namespace {

using carrowen::platform::TaskbarMode;

// Q_OBJECT in a .cpp file needs the .moc include at the end of the file; without it the slot's
// meta-object code is not built in.
class UpdateListener : public QObject {
    Q_OBJECT
public:
    std::vector<QDBusMessage> received;

public Q_SLOTS:
    void on_update(const QDBusMessage& message) { received.push_back(message); }
};

class LauncherProgress : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(listening_.isConnected()) << "no private bus";
        // The empty service and path match any sender and any object, so only the interface and
        // signal name filter what arrives.
        ASSERT_TRUE(listening_.connect(
            QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
            QStringLiteral("Update"), &listener_, SLOT(on_update(QDBusMessage))));
    }

    // The signal goes out to the bus daemon and comes back to this connection.
    QVariantMap next_update() {
        // The slot runs while events are processed, so a signal sent just before this call is
        // still counted as new. After ten seconds without one, the result is an empty map, which
        // the test takes as a failure.
        const std::size_t before = listener_.received.size();
        QDeadlineTimer deadline(10000);
        while (listener_.received.size() == before && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (listener_.received.size() == before) return {};
        const QDBusMessage& message = listener_.received.back();
        uri_ = message.arguments().value(0).toString();
        // The property map arrives still in D-Bus form inside the variant, so it needs qdbus_cast
        // to unpack it.
        return qdbus_cast<QVariantMap>(message.arguments().value(1));
    }

    // Declared first because listening_ connects to its address while being built, and members are
    // destroyed in reverse order, so the bus goes last.
    carrowen::testing::PrivateBus bus_;
    QDBusConnection listening_ =
        QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), QStringLiteral("listener"));
    UpdateListener listener_;
    QString uri_;
};

TEST_F(LauncherProgress, ShowsTheFractionAndHidesWhenIdle) {
    auto progress = carrowen::platform::make_taskbar_progress(0, "carrowen", bus_.address());

    struct Case {
        TaskbarMode mode;
        double fraction;
        bool visible;
        double shown;
    };
    // A paused transfer keeps its bar. The hidden modes must report 0.0 whatever fraction is
    // passed in, so 0.7 and 0.9 must not come through.
    const Case cases[] = {
        {TaskbarMode::normal, 0.42, true, 0.42},
        {TaskbarMode::paused, 0.5, true, 0.5},
        {TaskbarMode::indeterminate, 0.7, false, 0.0},
        {TaskbarMode::none, 0.9, false, 0.0},
    };
    for (const Case& c : cases) {
        progress->show(c.mode, c.fraction);
        // One update is awaited for each show(). The last two cases expect equal properties, so a
        // show() that skipped unchanged values would time out here.
        const QVariantMap properties = next_update();
        ASSERT_FALSE(properties.isEmpty()) << "no Update signal for mode " << static_cast<int>(c.mode);
        EXPECT_EQ(uri_.toStdString(), "application://carrowen.desktop");
        EXPECT_EQ(properties.value("progress-visible").toBool(), c.visible);
        EXPECT_DOUBLE_EQ(properties.value("progress").toDouble(), c.shown);
    }
}

}  // namespace

#include "taskbar_progress_test.moc"
