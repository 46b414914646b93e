/*
 * Builds a fixed-size, frameless window filled by a web view and connects the two in both
 * directions. Calls from the page go through an injected script and a web channel to the bridge
 * object, which acts on the window. Statuses go the other way as JavaScript run in the page, and
 * the newest one is kept so that it can be sent again when a load finishes.
 */
#include "updater/qt/updater_window.h"

#include <QFile>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "app_config/app_config.h"
#include "updater/page_call.h"
#include "updater/qt/updater_api.h"

namespace carrowen::updater {

namespace {

constexpr int WIDTH = 520;
constexpr int HEIGHT = 330;

// `window.updaterApi` once WebChannel is connected; the window is dragged by any point
// of its surface that is not a control.
constexpr const char* BOOTSTRAP = R"JS(
(function () {
  if (window.updaterApi) return;
  var resolveReady;
  var ready = new Promise(function (resolve) { resolveReady = resolve; });
  function later(name) { return function () { ready.then(function (api) { api[name](); }); }; }
  Object.defineProperty(window, 'updaterApi', { value: Object.freeze({
    ready: ready.then(function () { return true; }),
    minimize_window: later('minimize_window'),
    maximize_window: later('maximize_window'),
    close_window: later('close_window')
  }) });
  function connect() {
    new QWebChannel(qt.webChannelTransport, function (channel) { resolveReady(channel.objects.updaterApi); });
  }
  document.addEventListener('mousedown', function (event) {
    if (event.button !== 0) return;
    var target = event.target;
    if (target instanceof Element && target.closest('button, input, select, textarea, a, [data-no-drag]')) return;
    ready.then(function (api) { api.startWindowDrag(); });
  }, true);
  if (typeof qt !== 'undefined' && qt.webChannelTransport) connect();
  else document.addEventListener('DOMContentLoaded', connect);
})();
)JS";

// Qt's qwebchannel.js comes first because it defines the QWebChannel class that BOOTSTRAP
// constructs. Calls the page makes before the channel is connected wait on the script's `ready`
// promise and then run.
QString bootstrap_script() {
    QFile webchannel(":/qtwebchannel/qwebchannel.js");
    QString script;
    if (webchannel.open(QIODevice::ReadOnly)) script = QString::fromUtf8(webchannel.readAll());
    return script + "\n" + QString::fromUtf8(BOOTSTRAP);
}

}  // namespace

UpdaterWindow::UpdaterWindow(const QColor& background, QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Updating ") + QString::fromUtf8(app_config::APP_NAME));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setFixedSize(WIDTH, HEIGHT);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, background);
    setPalette(palette);
    setAutoFillBackground(true);

    // Qt parents own these widgets and objects.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new QWebEngineView(this);
    // The web page paints a backdrop of its own, so the palette colour alone would not show before
    // the content is drawn.
    view_->page()->setBackgroundColor(background);
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    layout->addWidget(view_);

    api_ = new UpdaterAPI(this, this);
    auto* channel = new QWebChannel(view_->page());
    // The name must match `channel.objects.updaterApi` in BOOTSTRAP.
    channel->registerObject(QStringLiteral("updaterApi"), api_);
    view_->page()->setWebChannel(channel, QWebEngineScript::MainWorld);

    QWebEngineScript bootstrap;
    bootstrap.setName(QStringLiteral("updater-bridge"));
    bootstrap.setSourceCode(bootstrap_script());
    // Runs before the page's own scripts, so they already find `window.updaterApi`.
    bootstrap.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The page, the channel's transport and this script must share one world; in another, the page
    // would not see the object defined here.
    bootstrap.setWorldId(QWebEngineScript::MainWorld);
    bootstrap.setRunsOnSubFrames(false);
    view_->page()->scripts().insert(bootstrap);

    // A status sent while the page was still loading may have found no receiver, so the newest is
    // sent again; earlier ones are not replayed. Before the first status there is nothing to send.
    connect(view_, &QWebEngineView::loadFinished, this, [this](bool) {
        if (latest_) send(*latest_);
    });
}

void UpdaterWindow::load_page(const QUrl& url) { view_->load(url); }

void UpdaterWindow::show_status(const UpdateStatus& status) {
    latest_ = status;
    send(status);
}

void UpdaterWindow::send(const UpdateStatus& status) { view_->page()->runJavaScript(QString::fromStdString(on_update_status_script(status))); }

}  // namespace carrowen::updater
