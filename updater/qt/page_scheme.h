#pragma once
// The page is served from its folder through the scheme "carrowen-updater:" so that its
// ES modules load (they are refused from file: addresses). The main program serves its
// own page the same way; the few lines are kept apart so the updater does not link the
// main program's window.

#include <QWebEngineUrlSchemeHandler>
#include <filesystem>

namespace carrowen::updater {

inline constexpr const char* PAGE_SCHEME = "carrowen-updater";

// Must run before the QApplication exists.
void register_page_scheme();

class PageSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    PageSchemeHandler(std::filesystem::path web_root, QObject* parent);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    std::filesystem::path web_root_;
};

}  // namespace carrowen::updater
