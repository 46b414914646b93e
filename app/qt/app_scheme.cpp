/*
 * Serves the page's files to the web engine from one folder on disk. The scheme is registered once
 * at start-up; afterwards the engine hands the handler a job for each request under it. A job ends
 * in one of two ways: failed with a reason, or answered with an open file and its MIME type.
 */
#include "app/qt/app_scheme.h"

#include <QBuffer>
#include <QFile>
#include <QMimeDatabase>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "base/path_text.h"

namespace carrowen::app {

namespace fs = std::filesystem;

void register_app_scheme() {
    QWebEngineUrlScheme scheme(APP_SCHEME);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                    QWebEngineUrlScheme::LocalAccessAllowed | QWebEngineUrlScheme::CorsEnabled |
                    QWebEngineUrlScheme::ContentSecurityPolicyIgnored);
    QWebEngineUrlScheme::registerScheme(scheme);
}

AppSchemeHandler::AppSchemeHandler(fs::path web_root, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), web_root_(std::move(web_root)) {}

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // Only files inside the page folder are served; ".." cannot climb out of it.
    const QString path = job->requestUrl().path();
    // Dropping the root keeps the join below from replacing web_root_. Normalising first folds
    // inner "..", so "/js/../app.js" becomes "app.js", while "/../x" keeps its leading ".." and is
    // denied.
    fs::path relative = path_from_text(path.toStdString()).relative_path().lexically_normal();
    if (relative.empty() || relative == ".") relative = "index.html";
    if (!relative.empty() && *relative.begin() == "..") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const fs::path file = web_root_ / relative;
    auto* content = new QFile(QString::fromStdString(path_text(file)), job);  // owned by the job
    if (!content->open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    static const QMimeDatabase mime_types;
    QByteArray mime = mime_types.mimeTypeForFile(content->fileName()).name().toUtf8();
    // Browsers refuse module scripts without a JavaScript MIME type, so the system's MIME database
    // has no say for these two extensions.
    if (file.extension() == ".js" || file.extension() == ".mjs") mime = "text/javascript";
    job->reply(mime, content);
}

}  // namespace carrowen::app
