/*
 * Lets any thread run scripts in the page, open dialogs and control the window, with the real work
 * done on the GUI thread. Scripts are asynchronous: each gets an id in a pending table, and its
 * answer is called when the page replies or the window closes. Dialogs and window commands go
 * through run_on_gui(), which blocks the caller until the work ran or closing began. Queued work
 * holds the Shared block and a QPointer to the window rather than the port, since it may outlive
 * both.
 */
#include "app/qt/qt_window_port.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <stdexcept>
#include <utility>

#include "app/shell/dialog_answers.h"
#include "base/clock.h"

namespace carrowen::app {
namespace {

bool on_gui_thread() { return QThread::currentThread() == qApp->thread(); }

// Follows JavaScript's idea of truth for the usual results: null, undefined, 0 and "" are false,
// while "0" and an empty array are true.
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

ScriptOutcome failed(std::string why) { return ScriptOutcome{false, false, std::move(why)}; }

}  // namespace

void QtWindowPort::Shared::answer(std::uint64_t id, const ScriptOutcome& outcome) {
    ScriptAnswer found;
    {
        std::lock_guard guard(lock);
        auto it = pending.find(id);
        if (it == pending.end()) return;  // answered already (the window closed first)
        // Taking the entry out under the lock means only one of the page's reply and
        // mark_closing() can answer it.
        found = std::move(it->second);
        pending.erase(it);
    }
    // Called without the lock, because the callback may itself run another script and the mutex is
    // not recursive.
    found(outcome);
}

QtWindowPort::QtWindowPort(MainWindow* window) : window_(window) {}

bool QtWindowPort::on_window_thread() const { return on_gui_thread(); }

void QtWindowPort::run_script(const std::string& script, ScriptAnswer answer, std::stop_token abandon) {
    std::uint64_t id = 0;
    {
        std::lock_guard guard(shared_->lock);
        // The closing check and the insertion share one lock, so a script is either refused here
        // or found by mark_closing(); none can slip between.
        if (!shared_->closing) {
            // Ids start at 1, which leaves 0 to mean refused.
            id = ++shared_->next_id;
            shared_->pending.emplace(id, answer);
        }
    }
    if (id == 0) {
        answer(failed("the window is closing"));
        return;
    }
    auto start = [shared = shared_, window = window_, id, abandon,
                  source = QString::fromStdString(script)] {
        // A stop request counts only up to this point; once the script is handed to the page, its
        // result is still delivered.
        if (abandon.stop_requested()) {
            shared->answer(id, failed("given up before it reached the page"));
            return;
        }
        if (!window) {
            shared->answer(id, failed("no page to run the script"));
            return;
        }
        window->view()->page()->runJavaScript(
            source, QWebEngineScript::MainWorld,
            [shared, id](const QVariant& result) { shared->answer(id, ScriptOutcome{true, truthy(result), ""}); });
    };
    // The page may be touched only on the GUI thread, so other threads queue the start and return
    // at once.
    if (on_gui_thread()) start();
    else QMetaObject::invokeMethod(qApp, std::move(start), Qt::QueuedConnection);
}

void QtWindowPort::mark_closing() {
    std::map<std::uint64_t, ScriptAnswer> unanswered;
    {
        std::lock_guard guard(shared_->lock);
        shared_->closing = true;
        // Swapped out so that the answers run without the lock. A page reply that comes later
        // finds no entry and is dropped, and a second call finds nothing left to answer.
        unanswered.swap(shared_->pending);
        shared_->changed.notify_all();
    }
    for (auto& [id, answer] : unanswered) answer(failed("the window closed before the page answered"));
}

bool QtWindowPort::run_on_gui(std::function<void()> work) {
    // Queuing here and then waiting would block the very thread that has to run the work.
    if (on_gui_thread()) {
        work();
        return true;
    }
    // On the heap because the wait can end at closing while the work is still queued. For the same
    // reason, work must not refer to the caller's locals; the dialogs below share their results
    // through shared_ptr.
    auto done = std::make_shared<bool>(false);  // guarded by shared_->lock
    QMetaObject::invokeMethod(
        qApp,
        [shared = shared_, work = std::move(work), done] {
            work();
            // Locked only after the work, so an open dialog never holds up scripts or closing.
            // Setting the flag under the lock keeps the waiter from missing the wake-up.
            std::lock_guard guard(shared->lock);
            *done = true;
            shared->changed.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock guard(shared_->lock);
    clock::wait_real(shared_->changed, guard, -1, {}, [&] { return *done || shared_->closing; });
    // Work that finished counts as done even if closing began meanwhile.
    return *done;
}

std::optional<std::string> QtWindowPort::choose_folder(const std::string& start_folder) {
    // A prepared answer replaces the dialog; an empty list stands for a cancelled one.
    if (auto answer = next_dialog_answer()) {
        if (answer->empty()) return std::nullopt;
        return answer->front();
    }
    auto chosen = std::make_shared<std::optional<std::string>>();
    const bool ran = run_on_gui([window = window_, chosen, start_folder] {
        const QString folder = QFileDialog::getExistingDirectory(
            window, QStringLiteral("Choose a folder"), QString::fromStdString(start_folder));
        // Cancelling yields an empty string and leaves the result unset, so the caller gets
        // nullopt; a closing window throws instead.
        if (!folder.isEmpty()) *chosen = folder.toStdString();
    });
    if (!ran) throw std::runtime_error("the window is closing");
    return *chosen;
}

std::vector<std::string> QtWindowPort::choose_files(const std::string& start_folder) {
    // Here an empty list is itself the answer for a cancelled dialog.
    if (auto answer = next_dialog_answer()) return *answer;
    auto paths = std::make_shared<std::vector<std::string>>();
    const bool ran = run_on_gui([window = window_, paths, start_folder] {
        for (const QString& f : QFileDialog::getOpenFileNames(
                 window, QStringLiteral("Choose files"), QString::fromStdString(start_folder))) {
            paths->push_back(f.toStdString());
        }
    });
    if (!ran) throw std::runtime_error("the window is closing");
    return *paths;
}

std::optional<std::string> QtWindowPort::choose_save_file(const std::string& suggested_path, const std::string& filter) {
    if (auto answer = next_dialog_answer()) {
        if (answer->empty()) return std::nullopt;
        return answer->front();
    }
    auto chosen = std::make_shared<std::optional<std::string>>();
    const bool ran = run_on_gui([window = window_, chosen, suggested_path, filter] {
        const QString file = QFileDialog::getSaveFileName(window, QStringLiteral("Save report"),
                                                          QString::fromStdString(suggested_path),
                                                          QString::fromStdString(filter));
        if (!file.isEmpty()) *chosen = file.toStdString();
    });
    if (!ran) throw std::runtime_error("the window is closing");
    return *chosen;
}

bool QtWindowPort::ask_yes_no(const std::string& title, const std::string& text) {
    auto yes = std::make_shared<bool>(false);
    // No is the default button, and dismissing the box counts as No as well.
    const bool ran = run_on_gui([window = window_, yes, title, text] {
        *yes = QMessageBox::question(window, QString::fromStdString(title),
                                     QString::fromStdString(text),
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    });
    if (!ran) throw std::runtime_error("the window is closing");
    return *yes;
}

void QtWindowPort::minimize() {
    // The result is ignored: when the window is closing there is nothing left to minimise.
    run_on_gui([window = window_] {
        if (window) window->showMinimized();
    });
}

void QtWindowPort::toggle_fullscreen() {
    run_on_gui([window = window_] {
        if (!window) return;
        if (window->isFullScreen()) window->showNormal();
        else window->showFullScreen();
    });
}

void QtWindowPort::destroy() {
    // Comes first so that waiting threads and unanswered scripts are released before the window
    // starts to close.
    mark_closing();
    // Queued so that the calling bridge thread's result can still reach the page.
    QMetaObject::invokeMethod(
        qApp,
        [window = window_] {
            if (window) window->close();
        },
        Qt::QueuedConnection);
}

}  // namespace carrowen::app
