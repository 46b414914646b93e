/*
 * Installs a Qt message handler that maps warnings, critical and fatal messages to log levels and
 * writes them to the logger of their category.
 */
#include "app/qt/qt_log_bridge.h"

#include <QString>
#include <QtGlobal>

#include "app_logger/logger.h"

namespace carrowen::app {
namespace {

void handle_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    using app_logger::Level;
    Level level = Level::Debug;
    switch (type) {
        case QtWarningMsg: level = Level::Warning; break;
        case QtCriticalMsg: level = Level::Error; break;
        // Qt ends the program after the handler returns from a fatal message.
        case QtFatalMsg: level = Level::Critical; break;
        default: return;
    }
    // A message may come without a category.
    const char* category = context.category ? context.category : "qt";
    app_logger::library_logger(category).log(level, text.toStdString());
}

}  // namespace

void route_qt_messages_to_log() { qInstallMessageHandler(handle_qt_message); }

}  // namespace carrowen::app
