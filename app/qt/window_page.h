#pragma once
// The main window's page: the engine's own confirm and alert boxes carry the page's
// address as their title; the program's questions (overwrite files?) come through
// window.confirm, so they get a plain dialog under the program's name instead.

#include <QWebEnginePage>

namespace carrowen::app {

class WindowPage : public QWebEnginePage {
    Q_OBJECT
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool javaScriptConfirm(const QUrl& origin, const QString& message) override;
    void javaScriptAlert(const QUrl& origin, const QString& message) override;
};

}  // namespace carrowen::app
