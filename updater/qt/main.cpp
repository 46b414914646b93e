// The updater's entry point: shows its small window and runs one update on a thread of
// its own; destroying the window ends the program.

#include <QApplication>
#include <QMetaObject>
#include <QWebEngineProfile>
#include <cstdio>

#include "app_config/app_config.h"
#include "app_logger/logger.h"
#include "base/path_text.h"
#include "base/thread_group.h"
#include "platform_paths/platform_paths.h"
#include "updater/appearance.h"
#include "updater/qt/page_scheme.h"
#include "updater/qt/updater_window.h"
#include "updater/update_run.h"

#ifndef CARROWEN_UPDATER_BUILT_PAGE_DIR
#define CARROWEN_UPDATER_BUILT_PAGE_DIR ""
#endif
#ifndef CARROWEN_PACKAGED
// A build that does not define this counts as packaged.
#define CARROWEN_PACKAGED 1
#endif

int main(int argc, char** argv) {
    using namespace carrowen;
    namespace fs = std::filesystem;

    fs::path record_path;
    try {
        record_path = platform_paths::get_pending_update_path();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "The updater cannot start: %s\n", e.what());
        return 1;
    }
    auto& log = app_logger::get_logger("updater");

    updater::register_page_scheme();  // before the QApplication exists
    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("updater"));
    application.setApplicationVersion(app_config::APP_VERSION);

    // As wide text: a std::string would be read in the ANSI code page on Windows.
    const fs::path exe_dir(QCoreApplication::applicationDirPath().toStdWString());
    const fs::path page = updater::get_web_path(
        updater::web_path_candidates(exe_dir, {}, fs::path(CARROWEN_UPDATER_BUILT_PAGE_DIR)));
    log.debug("Updater page " + path_text(page));
    auto* profile = QWebEngineProfile::defaultProfile();
    profile->installUrlSchemeHandler(updater::PAGE_SCHEME,
                                     new updater::PageSchemeHandler(page.parent_path(), &application));

    const bool dark = updater::system_is_dark();
    updater::UpdaterWindow window(QColor(QString::fromUtf8(updater::window_background(dark))));
    window.load_page(QUrl(QString::fromUtf8(updater::PAGE_SCHEME) + QStringLiteral("://page/") +
                          QString::fromStdString(path_text(page.filename()))));
    window.show();

    // Declared after the window: the update thread is stopped and joined before the
    // window goes, so its calls into the window never meet a destroyed one.
    ThreadGroup threads;
    updater::UpdaterPorts ports;
    ports.record_path = record_path;
    ports.context.updater_executable = fs::path(QCoreApplication::applicationFilePath().toStdWString());
    ports.context.packaged = CARROWEN_PACKAGED;
    ports.show = [&window](const updater::UpdateStatus& status) {
        QMetaObject::invokeMethod(&window, [&window, status] { window.show_status(status); }, Qt::QueuedConnection);
    };
    ports.close_window = [&window] {
        QMetaObject::invokeMethod(&window, [&window] { window.close(); }, Qt::QueuedConnection);
    };
    threads.start("updater", [ports](std::stop_token stop) mutable {
        ports.stop = stop;
        updater::run_update_process(std::move(ports));
    });

    application.exec();
    log.debug("Updater window closed");
    threads.request_stop();
    return 0;
}
