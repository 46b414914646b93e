#pragma once
// The one main window: a web view showing the page, frameless except on macOS.

#include <QMainWindow>
#include <QPointer>
#include <QWebEngineView>
#include <functional>
#include <optional>

#include "app/qt/resize_grips.h"
#include "base/thread_group.h"

namespace carrowen::app {

class BridgeObject;

struct MainWindowOptions {
    QString title;
    QColor background;
    bool developer_tools = false;
    bool frameless = true;
    QString icon_path;  // empty: no icon
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(const MainWindowOptions& options, QWidget* parent = nullptr);

    QWebEngineView* view() const { return view_; }
    // The edge and corner grips of a frameless window; null for a framed one.
    const ResizeGrips* resize_grips() const { return resize_grips_ ? &*resize_grips_ : nullptr; }
    BridgeObject* bridge() const { return bridge_; }
    void load_page(const QUrl& url);
    // The window's own short-lived threads (dropped files, Windows cosmetics); stopped
    // and joined when the window goes, before its bridge object.
    ThreadGroup& background_threads() { return background_threads_; }

    // Asked on every close; false vetoes it.
    std::function<bool()> on_closing;
    // Local paths of items dropped on the window, in drop order.
    std::function<void(const std::vector<std::string>&)> on_files_dropped;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void bind_drop();
    void start_window_drag();

    QWebEngineView* view_ = nullptr;
    BridgeObject* bridge_ = nullptr;
    QPointer<QWebEngineView> devtools_;
    QString icon_path_;
    bool shown_once_ = false;
    std::optional<ResizeGrips> resize_grips_;  // frameless windows only
    ThreadGroup background_threads_;
};

}  // namespace carrowen::app
