#include "app/qt/window_page.h"

#include <QApplication>
#include <QMessageBox>
#include <QWebEngineView>

namespace carrowen::app {
namespace {

QWidget* dialog_parent(const QWebEnginePage* page) {
    QWidget* view = QWebEngineView::forPage(page);
    return view ? view->window() : QApplication::activeWindow();
}

}  // namespace

// "No" is the default: a stray Enter never overwrites a person's files.
bool WindowPage::javaScriptConfirm(const QUrl&, const QString& message) {
    QMessageBox box(QMessageBox::Question, QApplication::applicationName(), message,
                    QMessageBox::Yes | QMessageBox::No, dialog_parent(this));
    box.setTextFormat(Qt::PlainText);  // file names are never markup
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void WindowPage::javaScriptAlert(const QUrl&, const QString& message) {
    QMessageBox box(QMessageBox::Information, QApplication::applicationName(), message, QMessageBox::Ok,
                    dialog_parent(this));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace carrowen::app
