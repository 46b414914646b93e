/*
 * Serves a folder's files to the web engine under a private URL scheme. Once the scheme is
 * registered, the engine hands requests to the handler, which maps the URL's path onto a file
 * below its root and replies with it or fails the job.
 */
#include "updater/qt/page_scheme.h"

#include <QFile>
#include <QMimeDatabase>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "base/path_text.h"

namespace carrowen::updater {

namespace fs = std::filesystem;

void register_page_scheme() {
    QWebEngineUrlScheme scheme(PAGE_SCHEME);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                    QWebEngineUrlScheme::LocalAccessAllowed | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

PageSchemeHandler::PageSchemeHandler(fs::path web_root, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), web_root_(std::move(web_root)) {}

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // Only files inside the page folder are served; ".." cannot climb out of it.
    fs::path relative = path_from_text(job->requestUrl().path().toStdString()).relative_path().lexically_normal();
    // A bare "/" leaves an empty path, and "/a/../../x" normalises to "../x", so after normalising
    // only the first part needs testing.
    if (relative.empty() || relative == "." || *relative.begin() == "..") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // The engine reads the reply after this function returns, so the file must outlive the call.
    auto* content = new QFile(QString::fromStdString(path_text(web_root_ / relative)), job);  // the job owns it
    if (!content->open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    static const QMimeDatabase mime_types;
    QByteArray mime = mime_types.mimeTypeForFile(content->fileName()).name().toUtf8();
    // Browsers refuse module scripts without a JavaScript MIME type, and the MIME database may
    // name another.
    if (relative.extension() == ".js" || relative.extension() == ".mjs") mime = "text/javascript";
    job->reply(mime, content);
}

}  // namespace carrowen::updater
