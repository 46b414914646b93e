#pragma once
// The object handed to the page over WebChannel. The page sends every operation through
// `call`; each call runs on its own bridge thread (never the GUI thread) and its result
// comes back through the `finished` signal, matched by the page's call id. The bridge
// threads belong to the object: it stops and joins them when it goes.

#include <QObject>
#include <QString>
#include <atomic>

#include "base/thread_group.h"

namespace carrowen::app {

class BridgeObject : public QObject {
    Q_OBJECT
public:
    explicit BridgeObject(QObject* parent = nullptr);

    // `args_json` is a JSON array of positional arguments.
    Q_INVOKABLE void call(const QString& name, const QString& args_json, int call_id);
    // Native window drag started from the page's drag strip (not an operation).
    Q_INVOKABLE void startWindowDrag();

Q_SIGNALS:
    // ok: `payload` is the result as JSON text; otherwise the failure's message.
    void finished(int call_id, bool ok, const QString& payload);
    void windowDragRequested();

private:
    std::atomic<unsigned> next_thread_{0};
    // Ended call threads are joined as new calls start, so a long session keeps none.
    ThreadGroup calls_;
};

}  // namespace carrowen::app
