/*
 * Builds the script that turns the WebChannel object into promises. Its call function stores
 * resolve and reject in pending under a fresh id and sends name, JSON arguments and id; finished
 * looks the id up, removes the entry and settles the promise, so answers may come in any order.
 * The api proxy makes api.foo(1, 2) the same as call('foo', 1, 2), which sends [1,2]. It hides
 * 'then' because a promise resolved with api would otherwise take it for another promise.
 * Undefined values travel as null, and a second run returns early so that listeners are not added
 * twice.
 */
#include "app/qt/bridge_script.h"

#include <QFile>

namespace carrowen::app {
namespace {

// `ready` resolves once WebChannel has connected; calls made earlier wait for it.
// A failed call rejects with an Error carrying the failure's text.
constexpr const char* BOOTSTRAP = R"JS(
(function () {
  if (window.carrowen) return;
  var pending = new Map();
  var nextId = 1;
  var resolveReady;
  var bridgePromise = new Promise(function (resolve) { resolveReady = resolve; });
  function call(name) {
    var args = Array.prototype.slice.call(arguments, 1);
    return bridgePromise.then(function (bridge) {
      return new Promise(function (resolve, reject) {
        var id = nextId++;
        pending.set(id, { resolve: resolve, reject: reject });
        var text;
        try { text = JSON.stringify(args, function (k, v) { return v === undefined ? null : v; }); }
        catch (e) { pending.delete(id); reject(e); return; }
        bridge.call(String(name), text, id);
      });
    });
  }
  var api = new Proxy({}, {
    get: function (target, name) {
      if (typeof name !== 'string' || name === 'then') return undefined;
      return function () {
        return call.apply(null, [name].concat(Array.prototype.slice.call(arguments)));
      };
    }
  });
  var carrowen = {
    ready: bridgePromise.then(function () { return true; }),
    call: call,
    api: api,
    startWindowDrag: function () { bridgePromise.then(function (b) { b.startWindowDrag(); }); }
  };
  Object.defineProperty(window, 'carrowen', { value: Object.freeze(carrowen) });
  function connect() {
    new QWebChannel(qt.webChannelTransport, function (channel) {
      var bridge = channel.objects.carrowenBridge;
      bridge.finished.connect(function (id, ok, payload) {
        var p = pending.get(id);
        if (!p) return;
        pending.delete(id);
        if (ok) {
          var value;
          try { value = JSON.parse(payload); } catch (e) { p.reject(e); return; }
          p.resolve(value);
        } else {
          p.reject(new Error(payload));
        }
      });
      resolveReady(bridge);
    });
  }
  // Dragging a window without a frame: the page marks its strip with data-drag-region.
  document.addEventListener('mousedown', function (event) {
    if (event.button !== 0) return;
    var target = event.target;
    if (!(target instanceof Element)) return;
    if (target.closest('button, input, select, textarea, a, [data-no-drag]')) return;
    if (target.closest('[data-drag-region]')) carrowen.startWindowDrag();
  }, true);
  // Files dropped on the page are handled by the program, never opened as a page.
  window.addEventListener('dragover', function (e) { e.preventDefault(); }, false);
  window.addEventListener('drop', function (e) { e.preventDefault(); }, false);
  if (typeof qt !== 'undefined' && qt.webChannelTransport) connect();
  else document.addEventListener('DOMContentLoaded', connect);
})();
)JS";

}  // namespace

// Qt's own library text comes first because connect constructs a QWebChannel, and the bootstrap
// calls connect immediately when the transport is already there. The line break keeps the last
// line of the library apart from the first line of the bootstrap.
QString bridge_bootstrap_script() {
    QFile webchannel(":/qtwebchannel/qwebchannel.js");
    QString script;
    if (webchannel.open(QIODevice::ReadOnly)) script = QString::fromUtf8(webchannel.readAll());
    return script + "\n" + QString::fromUtf8(BOOTSTRAP);
}

}  // namespace carrowen::app
