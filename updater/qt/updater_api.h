#pragma once
// The page's bridge object: the window controls, and the drag of the frameless window.

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace carrowen::updater {

class UpdaterAPI : public QObject {
    Q_OBJECT
public:
    explicit UpdaterAPI(QWidget* window, QObject* parent = nullptr);

    // Each does nothing once there is no window.
    Q_INVOKABLE void minimize_window();
    Q_INVOKABLE void maximize_window();
    // Destroying the window ends the updater, also in the middle of an update.
    Q_INVOKABLE void close_window();
    Q_INVOKABLE void startWindowDrag();

private:
    QPointer<QWidget> window_;
};

}  // namespace carrowen::updater
