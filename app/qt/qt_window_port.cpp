#include "app/qt/qt_window_port.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <future>
#include <memory>
#include <stdexcept>

#include "base/clock.h"

namespace carrowen::app {
namespace {

bool on_gui_thread() { return QThread::currentThread() == qApp->thread(); }

// Runs `work` on the GUI thread and gives back its result; callers off the GUI thread
// block until it has run.
template <typename Result, typename Work>
Result on_gui(Work work) {
    if (on_gui_thread()) return work();
    std::packaged_task<Result()> task(std::move(work));
    auto future = task.get_future();
    QMetaObject::invokeMethod(qApp, [&task] { task(); }, Qt::BlockingQueuedConnection);
    return future.get();
}

bool truthy(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return false;
    switch (value.typeId()) {
        case QMetaType::Bool: return value.toBool();
        case QMetaType::Double:
        case QMetaType::Int:
        case QMetaType::LongLong: return value.toDouble() != 0.0;
        case QMetaType::QString: return !value.toString().isEmpty();
        default: return true;
    }
}

}  // namespace

QtWindowPort::QtWindowPort(MainWindow* window) : window_(window) {}

bool QtWindowPort::run_script(const std::string& script) {
    if (closing_) throw std::runtime_error("the window is closing");
    struct Outcome {
        std::atomic<bool> done{false};
        bool value = false;
    };
    auto outcome = std::make_shared<Outcome>();
    const QString source = QString::fromStdString(script);
    auto start = [this, outcome, source] {
        if (!window_ || closing_) return false;
        window_->view()->page()->runJavaScript(
            source, QWebEngineScript::MainWorld, [outcome](const QVariant& result) {
                outcome->value = truthy(result);
                outcome->done = true;
            });
        return true;
    };
    if (on_gui_thread()) {
        if (!start()) throw std::runtime_error("no page to run the script");
        // The page answers through the event loop this thread runs, so keep it turning.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (outcome->done || closing_ || !window_) loop.quit();
        });
        poll.start(5);
        loop.exec();
    } else {
        bool started = false;
        QMetaObject::invokeMethod(
            qApp, [&] { started = start(); }, Qt::BlockingQueuedConnection);
        if (!started) throw std::runtime_error("no page to run the script");
        while (!outcome->done) {
            if (closing_ || !window_) break;
            QThread::msleep(5);
        }
    }
    if (!outcome->done) throw std::runtime_error("the window closed before the page answered");
    return outcome->value;
}

void QtWindowPort::evaluate_script(const std::string& script) { run_script(script); }

bool QtWindowPort::evaluate_truthy(const std::string& script) { return run_script(script); }

std::optional<std::string> QtWindowPort::choose_folder(const std::string& start_folder) {
    return on_gui<std::optional<std::string>>([this, start_folder]() -> std::optional<std::string> {
        const QString chosen = QFileDialog::getExistingDirectory(
            window_, QStringLiteral("Choose a folder"), QString::fromStdString(start_folder));
        if (chosen.isEmpty()) return std::nullopt;
        return chosen.toStdString();
    });
}

std::vector<std::string> QtWindowPort::choose_files(const std::string& start_folder) {
    return on_gui<std::vector<std::string>>([this, start_folder] {
        std::vector<std::string> paths;
        for (const QString& f : QFileDialog::getOpenFileNames(
                 window_, QStringLiteral("Choose files"), QString::fromStdString(start_folder))) {
            paths.push_back(f.toStdString());
        }
        return paths;
    });
}

bool QtWindowPort::ask_yes_no(const std::string& title, const std::string& text) {
    return on_gui<bool>([this, title, text] {
        return QMessageBox::question(window_, QString::fromStdString(title),
                                     QString::fromStdString(text),
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    });
}

void QtWindowPort::minimize() {
    on_gui<void>([this] {
        if (window_) window_->showMinimized();
    });
}

void QtWindowPort::toggle_fullscreen() {
    on_gui<void>([this] {
        if (!window_) return;
        if (window_->isFullScreen()) window_->showNormal();
        else window_->showFullScreen();
    });
}

void QtWindowPort::destroy() {
    closing_ = true;
    // Queued so that the calling bridge thread's result can still reach the page.
    QMetaObject::invokeMethod(
        qApp,
        [window = window_] {
            if (window) window->close();
        },
        Qt::QueuedConnection);
}

}  // namespace carrowen::app
