/*
 * Builds the program's window around a web view and ties the page to native code. The constructor
 * sets up the page, the bridge channel and the bootstrap script before load_page() is called, so
 * the first document already finds them. After that the window reacts to events: size and state
 * changes move the resize grips, a finished load installs the drop filter, and a close asks
 * on_closing first. Local file drops are taken in eventFilter() and passed to on_files_dropped
 * instead of the page.
 */
#include "app/qt/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QResizeEvent>
#include <QScreen>
#include <QWindow>

#include "app/qt/bridge_object.h"
#include "app/qt/bridge_script.h"
#include "app/qt/mac_title_bar.h"
#include "app/qt/window_page.h"
#include "app/shell/window_cosmetics.h"
#include "app/shell/window_frame.h"

namespace carrowen::app {

namespace {

// The free area of the screen the window opens on. None on the offscreen platform, whose
// screen is a fixed stand-in no person looks at: there the window keeps its own size.
WindowSize available_screen_size() {
    if (QGuiApplication::platformName() == QStringLiteral("offscreen")) return {};
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    const QRect free = screen->availableGeometry();
    return {free.width(), free.height()};
}

}  // namespace

MainWindow::MainWindow(const MainWindowOptions& options, QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(options.title);
    const WindowSize free = available_screen_size();
    const WindowSize minimum = minimum_window_size(free);
    const WindowSize initial = initial_window_size(free);
    setMinimumSize(minimum.width, minimum.height);
    resize(initial.width, initial.height);
    if (options.frameless) setWindowFlag(Qt::FramelessWindowHint, true);
    icon_path_ = options.icon_path;
    if (!options.icon_path.isEmpty()) setWindowIcon(QIcon(options.icon_path));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, options.background);
    setPalette(palette);

    // Qt parents own these widgets and objects.
    view_ = new QWebEngineView(this);
    // The page is a child of the view, so it goes with it.
    view_->setPage(new WindowPage(view_));
    view_->page()->setBackgroundColor(options.background);
    view_->setContextMenuPolicy(options.developer_tools ? Qt::DefaultContextMenu
                                                        : Qt::NoContextMenu);
    view_->settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
    setCentralWidget(view_);

    bridge_ = new BridgeObject(this);
    auto* channel = new QWebChannel(view_->page());
    channel->registerObject(QStringLiteral("carrowenBridge"), bridge_);
    // The channel's transport object appears only in the script world named here, so this must
    // stay the same world as the bootstrap script's below.
    view_->page()->setWebChannel(channel, QWebEngineScript::MainWorld);

    QWebEngineScript bootstrap;
    bootstrap.setName(QStringLiteral("carrowen-bridge"));
    bootstrap.setSourceCode(bridge_bootstrap_script());
    // Runs before any script of the document. It has to be inserted before the load, since a
    // document already created would miss it.
    bootstrap.setInjectionPoint(QWebEngineScript::DocumentCreation);
    bootstrap.setWorldId(QWebEngineScript::MainWorld);
    bootstrap.setRunsOnSubFrames(false);
    view_->page()->scripts().insert(bootstrap);

    // Without the system's frame the window draws its own pullable border, over the page.
    if (options.frameless) {
        // Made after the view so that the grips are later siblings, stacked above it; place() also
        // raises them.
        resize_grips_.emplace(this);
        resize_grips_->place();
    }

    connect(bridge_, &BridgeObject::windowDragRequested, this, &MainWindow::start_window_drag);
    // Runs after failed loads too, as the result flag is ignored, and again after every reload.
    connect(view_, &QWebEngineView::loadFinished, this, [this](bool) {
        bind_drop();
        use_mac_unified_title_bar(this);
    });

    if (options.developer_tools) {
        // A window of its own without a parent. It deletes itself when closed, and the QPointer
        // then turns null, which closeEvent() relies on.
        devtools_ = new QWebEngineView();
        devtools_->setAttribute(Qt::WA_DeleteOnClose);
        devtools_->setWindowTitle(options.title + QStringLiteral(" - developer tools"));
        view_->page()->setDevToolsPage(devtools_->page());
        devtools_->resize(900, 700);
        devtools_->show();
    }
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Show events come again whenever a hidden window is shown; the cosmetics are started for the
    // first one only.
    if (!shown_once_) {
        shown_once_ = true;
        start_windows_cosmetics(background_threads_, icon_path_.toStdString());
    }
}

void MainWindow::load_page(const QUrl& url) { view_->load(url); }

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Empty for a framed window, and also for a resize that arrives before the constructor has
    // made the grips.
    if (resize_grips_) resize_grips_->place();
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Maximising or going full screen removes the grips and leaving brings them back; place()
    // reads the new state itself.
    if (event->type() == QEvent::WindowStateChange && resize_grips_) resize_grips_->place();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // With no handler set the window simply closes. A veto leaves the developer tools open as
    // well.
    if (on_closing && !on_closing()) {
        event->ignore();
        return;
    }
    // A tools window left visible would keep Qt from seeing the last window closed.
    if (devtools_) devtools_->close();
    event->accept();
}

// Drops reach the web view's render widget, which the engine may replace at any load; an
// application-wide filter takes local files for any widget inside the view before the
// page sees them.
void MainWindow::bind_drop() {
    view_->setAcceptDrops(true);
    // Repeated loads leave one filter installed, and since Qt runs the latest filter first, it
    // acts ahead of earlier ones.
    qApp->removeEventFilter(this);
    qApp->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    // The filter sees the events of the whole application, so anything outside the view, such as a
    // dialog, passes through untouched.
    if (!widget || (widget != view_ && !view_->isAncestorOf(widget))) {
        return QMainWindow::eventFilter(watched, event);
    }
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both. The enter must be
        // accepted or Qt sends no drop.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (drag->mimeData()->hasUrls()) {
            drag->acceptProposedAction();
            return true;
        }
    } else if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        if (drop->mimeData()->hasUrls()) {
            std::vector<std::string> paths;
            for (const QUrl& url : drop->mimeData()->urls()) {
                // An item that is not a local file keeps its place as an empty string: a file /a/x
                // followed by a web link gives {"/a/x", ""}.
                paths.push_back(url.isLocalFile() ? url.toLocalFile().toStdString()
                                                  : std::string());
            }
            drop->acceptProposedAction();
            if (on_files_dropped) on_files_dropped(paths);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::start_window_drag() {
    // The handle is null until the native window has been created.
    if (QWindow* handle = windowHandle()) handle->startSystemMove();
}

}  // namespace carrowen::app
