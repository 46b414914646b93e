// Drives the real main window offscreen: a page event raised from a worker thread or the
// window's own thread reaches the page, the page's answer to js_confirm comes back, and
// files dropped on the window arrive as onFilesDropped with their types, and the window's
// title follows the transfers.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWebEngineProfile>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>

#include "app/bridge/page_events.h"
#include "app/qt/app_scheme.h"
#include "app/qt/main_window.h"
#include "app/qt/qt_window_port.h"
#include "app/qt/resize_grips.h"
#include "app/shell/window_frame.h"
#include "app/qt/window_progress_watcher.h"
#include "app/shell/shell.h"
#include "base/clock.h"
#include "base/named_thread.h"
#include "base/thread_group.h"

namespace carrowen::app {
namespace {

namespace fs = std::filesystem;

fs::path make_temp_dir() {
    std::random_device rd;
    const fs::path dir = fs::temp_directory_path() / ("carrowen-qt-" + std::to_string(rd()));
    fs::create_directories(dir);
    return dir;
}

// Spins the event loop until `done` or about 30 s passed.
bool wait_until(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 30000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

constexpr const char* PAGE = R"(<!doctype html><html><body><p>test page</p><script>
window.received = [];
window.onFilesDropped = (items) => window.received.push(items);
window.onPing = (a, b) => window.received.push([a, b]);
window.nativeConfirm = window.confirm.bind(window);
window.confirm = (message) => message === "Overwrite?";
</script></body></html>)";

class QtWindow : public ::testing::Test {
protected:
    // The profile takes one handler per scheme for the life of the process.
    static const fs::path& page_root() {
        static const fs::path root = [] {
            fs::path dir = fs::path(std::getenv("HOME")) / "page";  // HOME goes at exit
            fs::create_directories(dir);
            std::ofstream(dir / "index.html") << PAGE;
            QWebEngineProfile::defaultProfile()->installUrlSchemeHandler(
                APP_SCHEME, new AppSchemeHandler(dir, qApp));  // owned by the application
            return dir;
        }();
        return root;
    }

    void SetUp() override {
        page_root();
        MainWindowOptions options;
        options.title = "Carrowen";
        options.background = QColor("#fbfbfa");
        window_ = std::make_unique<MainWindow>(options);
        bool loaded = false;
        QObject::connect(window_->view(), &QWebEngineView::loadFinished,
                         [&loaded](bool) { loaded = true; });
        window_->load_page(QUrl(APP_PAGE_URL));
        window_->show();
        ASSERT_TRUE(wait_until([&] { return loaded; }));
        port_ = std::make_shared<QtWindowPort>(window_.get());
        set_window(port_);
    }

    void TearDown() override {
        set_window(nullptr);
        port_->mark_closing();
        window_.reset();
    }

    // Asks the page until `expression` is true or about 30 s passed.
    bool page_says(const std::string& expression) {
        bool said = false;
        wait_until([&] {
            auto outcome = std::make_shared<std::optional<ScriptOutcome>>();
            port_->run_script(expression, [outcome](const ScriptOutcome& o) { *outcome = o; });
            wait_until([&] { return outcome->has_value(); });
            return (said = outcome->has_value() && (*outcome)->truthy);
        });
        return said;
    }

    std::unique_ptr<MainWindow> window_;
    std::shared_ptr<QtWindowPort> port_;
};

TEST_F(QtWindow, TitleFollowsTheTransfersAndReturnsWhenTheyEnd) {
    WindowProgress progress{"Carrowen", ProgressMode::none, 0};
    WindowProgressWatcher watcher(window_.get(), [&progress] { return progress; }, 0);
    progress = {"Uploading 42% - Carrowen", ProgressMode::normal, 0.42};
    EXPECT_TRUE(wait_until([&] { return window_->windowTitle() == "Uploading 42% - Carrowen"; }));
    progress = {"Carrowen", ProgressMode::none, 0};
    EXPECT_TRUE(wait_until([&] { return window_->windowTitle() == "Carrowen"; }));
}

// Without the system's frame, the window's own border pulls its edges and corners, and
// follows the window's size; a full-screen window has nothing to pull.
TEST_F(QtWindow, FramelessWindowIsResizedFromItsEdgesAndCorners) {
    EXPECT_EQ(window_->minimumSize(), QSize(960, 640));
    ASSERT_NE(window_->resize_grips(), nullptr);
    const auto grip_at = [this](int x, int y) -> const ResizeGripWidget* {
        return qobject_cast<ResizeGripWidget*>(window_->childAt(x, y));
    };
    window_->resize(1000, 700);
    struct Point {
        int x, y;
        unsigned edges;
        Qt::CursorShape cursor;
    };
    for (const Point p : {Point{0, 0, EDGE_TOP | EDGE_LEFT, Qt::SizeFDiagCursor},
                          Point{999, 699, EDGE_BOTTOM | EDGE_RIGHT, Qt::SizeFDiagCursor},
                          Point{999, 0, EDGE_TOP | EDGE_RIGHT, Qt::SizeBDiagCursor},
                          Point{2, 690, EDGE_BOTTOM | EDGE_LEFT, Qt::SizeBDiagCursor},
                          Point{500, 1, EDGE_TOP, Qt::SizeVerCursor}, Point{500, 698, EDGE_BOTTOM, Qt::SizeVerCursor},
                          Point{997, 350, EDGE_RIGHT, Qt::SizeHorCursor}, Point{1, 350, EDGE_LEFT, Qt::SizeHorCursor}}) {
        const ResizeGripWidget* grip = grip_at(p.x, p.y);
        ASSERT_NE(grip, nullptr) << p.x << "," << p.y;
        EXPECT_EQ(grip->edges(), p.edges) << p.x << "," << p.y;
        EXPECT_EQ(grip->cursor().shape(), p.cursor) << p.x << "," << p.y;
        EXPECT_TRUE(grip->isVisible());
    }
    EXPECT_EQ(grip_at(500, 350), nullptr);  // the page
    EXPECT_EQ(grip_at(990, 10), nullptr);   // inside the top-right corner's L: the close button's place

    window_->setWindowState(Qt::WindowFullScreen);
    EXPECT_TRUE(wait_until([&] { return grip_at(0, 0) == nullptr; }));
    window_->setWindowState(Qt::WindowNoState);
    window_->resize(1000, 700);
    EXPECT_TRUE(wait_until([&] { return grip_at(999, 699) != nullptr; }));
}

// The program's own question: titled with the program's name, "No" unless the person
// picks "Yes".
TEST_F(QtWindow, NativeQuestionIsAPlainDialogThatDefaultsToNo) {
    for (const bool press_yes : {false, true}) {
        QString title, text;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            title = box->windowTitle();
            text = box->text();
            EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::No));
            EXPECT_EQ(box->textFormat(), Qt::PlainText);  // file names with markup stay text
            QAbstractButton* choice = box->defaultButton();
            if (press_yes) choice = box->button(QMessageBox::Yes);
            choice->click();
        });
        answer.start(20);
        auto outcome = std::make_shared<std::optional<ScriptOutcome>>();
        port_->run_script("window.nativeConfirm('Overwrite <b>a.txt</b>?')",
                          [outcome](const ScriptOutcome& o) { *outcome = o; });
        ASSERT_TRUE(wait_until([&] { return outcome->has_value(); }));
        EXPECT_EQ((*outcome)->truthy, press_yes);
        EXPECT_EQ(title, QApplication::applicationName());
        EXPECT_EQ(text, "Overwrite <b>a.txt</b>?");
    }
}

TEST_F(QtWindow, PageEventFromAWorkerThreadReachesThePageWithItsArguments) {
    std::atomic<bool> returned{false};
    auto worker = start_named_thread("upload-worker", [&](std::stop_token) {
        js_call("onPing", "caf\u00e9 \"quoted\"", Json{{"n", 3}});
        js_call("onNotDefinedByThePage", 1);  // skipped without an error
        returned = true;
    });
    ASSERT_TRUE(wait_until([&] { return returned.load(); }));
    EXPECT_TRUE(page_says(
        "window.received.length === 1 && window.received[0][0] === 'caf\\u00e9 \"quoted\"'"
        " && window.received[0][1].n === 3"));
}

TEST_F(QtWindow, PageEventOnTheWindowThreadDoesNotDeadlock) {
    js_call("onPing", 1, 2);
    EXPECT_TRUE(page_says("window.received.length === 1 && window.received[0][1] === 2"));
}

TEST_F(QtWindow, ConfirmGivesThePagesAnswer) {
    std::atomic<int> answers{0};
    auto worker = start_named_thread("download-worker", [&](std::stop_token) {
        answers += js_confirm("Overwrite?") ? 1 : 0;
        answers += js_confirm("Something else?") ? 10 : 0;
        answers += 100;
    });
    ASSERT_TRUE(wait_until([&] { return answers.load() >= 100; }));
    EXPECT_EQ(answers.load(), 101);
}

TEST_F(QtWindow, DroppedItemsReachThePageAsFilesAndFolders) {
    const fs::path items = make_temp_dir();
    std::ofstream(items / "report.pdf") << "x";
    fs::create_directories(items / "Photos");
    window_->on_files_dropped = [this](const std::vector<std::string>& paths) {
        handle_drop_in_background(window_->background_threads(), paths);
    };
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString((items / "report.pdf").string())),
                  QUrl::fromLocalFile(QString::fromStdString((items / "Photos").string())),
                  QUrl::fromLocalFile(QString::fromStdString((items / "gone.txt").string())),
                  QUrl("https://example.com/page")});
    QObject* target = window_->view()->focusProxy() ? static_cast<QObject*>(window_->view()->focusProxy())
                                                    : window_->view();
    // As in a real drag: the widget under the cursor is entered first, then dropped on.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);

    const std::string expected_file = (items / "report.pdf").string();
    EXPECT_TRUE(page_says("window.received.length === 1 && window.received[0].length === 2 && "
                          "window.received[0][0].type === 'file' && "
                          "window.received[0][0].path === '" + expected_file + "' && "
                          "window.received[0][1].type === 'folder'"));
    std::error_code ec;
    fs::remove_all(items, ec);
}

TEST_F(QtWindow, EvaluationAfterTheWindowClosesFailsInsteadOfHanging) {
    port_->mark_closing();
    std::optional<ScriptOutcome> outcome;
    port_->run_script("1", [&](const ScriptOutcome& o) { outcome = o; });
    ASSERT_TRUE(outcome.has_value());  // answered at once
    EXPECT_FALSE(outcome->ran);
    js_call("onPing", 1, 2);  // lost quietly
}

// At exit the window's event loop has ended; a bridge thread waiting for the window's
// thread must not hold up the join of its group.
TEST_F(QtWindow, WaitForTheWindowThreadEndsWhenTheWindowCloses) {
    std::atomic<bool> returned{false};
    ThreadGroup bridge;
    bridge.start("bridge-1", [&](std::stop_token) {
        port_->minimize();  // harmless if it still runs later
        returned = true;
    });
    clock::sleep_for(0.2);  // the event loop is not turning, as after it ended
    EXPECT_FALSE(returned);
    port_->mark_closing();
    bridge.join();
    EXPECT_TRUE(returned);
}

// A page busy with a question (its renderer blocked in window.confirm) does not hold up a
// worker's page event beyond the bound, and closing the window ends the question.
TEST_F(QtWindow, PageEventWhileAQuestionIsOpenIsDroppedAndClosingEndsTheQuestion) {
    // The question keeps the page's thread busy for 6 s, like a person thinking.
    ASSERT_TRUE(page_says(
        "(window.confirm = () => { const end = Date.now() + 6000; while (Date.now() < end) {} return true; }, true)"));
    std::atomic<int> confirmed{-1};
    std::atomic<bool> event_returned{false};
    ThreadGroup job;
    job.start("download-D-1", [&](std::stop_token stop) { confirmed = js_confirm("Overwrite?", stop) ? 1 : 0; });
    job.start("download-worker", [&](std::stop_token) {
        clock::sleep_for(0.2);
        js_call("onPing", 1, 2);
        event_returned = true;
    });
    ASSERT_TRUE(wait_until([&] { return event_returned.load(); }));
    EXPECT_EQ(confirmed.load(), -1);
    port_->mark_closing();
    job.join();
    EXPECT_EQ(confirmed.load(), 0);
}

}  // namespace
}  // namespace carrowen::app

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const fs::path home = carrowen::app::make_temp_dir();
    setenv("HOME", home.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    ::testing::InitGoogleTest(&argc, argv);
    carrowen::app::register_app_scheme();
    QApplication application(argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ec;
    fs::remove_all(home, ec);
    return result;
}
