#pragma once
// The updater's small frameless window: the page updater.html and its bridge UpdaterAPI.

#include <QColor>
#include <QWebEngineView>
#include <QWidget>
#include <optional>

#include "updater/update_status.h"

namespace carrowen::updater {

class UpdaterAPI;

class UpdaterWindow : public QWidget {
    Q_OBJECT
public:
    explicit UpdaterWindow(const QColor& background, QWidget* parent = nullptr);

    void load_page(const QUrl& url);
    // Calls the page's onUpdateStatus when it has one; a page that has not loaded yet
    // gets the latest status once it has.
    void show_status(const UpdateStatus& status);

private:
    void send(const UpdateStatus& status);

    QWebEngineView* view_ = nullptr;
    UpdaterAPI* api_ = nullptr;
    std::optional<UpdateStatus> latest_;
};

}  // namespace carrowen::updater
