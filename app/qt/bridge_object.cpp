/*
 * Runs a page request on its own thread: the arguments are parsed, the operation is called, and
 * its result or failure text is queued to the application's thread, where finished is emitted.
 */
#include "app/qt/bridge_object.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <nlohmann/json.hpp>

#include "app/bridge/operations.h"

namespace carrowen::app {

BridgeObject::BridgeObject(QObject* parent) : QObject(parent) {}

void BridgeObject::call(const QString& name, const QString& args_json, int call_id) {
    const std::string op = name.toStdString();
    const std::string args_text = args_json.toStdString();
    // The object may go while the call runs, so the pointer is tested inside the queued lambda,
    // just before emitting.
    QPointer<BridgeObject> self(this);
    const std::string thread_name = "bridge-" + std::to_string(++next_thread_);
    calls_.start(thread_name, [self, op, args_text, call_id](std::stop_token stop) {
        bool ok = true;
        std::string payload;
        try {
            auto args = nlohmann::ordered_json::parse(args_text);
            if (!args.is_array()) throw std::invalid_argument("arguments must be a list");
            // The output is pure ASCII, and invalid UTF-8 bytes are replaced; by default they
            // would make dump throw and lose the result.
            payload = call_operation(op, args, stop).dump(-1, ' ', true,
                                                    nlohmann::json::error_handler_t::replace);
        } catch (const std::exception& e) {
            ok = false;
            payload = e.what();
        } catch (...) {
            ok = false;
            payload = "unknown error";
        }
        const QString text = QString::fromStdString(payload);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, call_id, ok, text] {
                if (self) Q_EMIT self->finished(call_id, ok, text);
            },
            Qt::QueuedConnection);
    });
}

void BridgeObject::startWindowDrag() { Q_EMIT windowDragRequested(); }

}  // namespace carrowen::app
