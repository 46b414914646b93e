#pragma once
// The page is served from the resource folder through the scheme "carrowen:" so that
// ES modules load (they are refused from file: addresses).

#include <QWebEngineUrlSchemeHandler>
#include <filesystem>

namespace carrowen::app {

inline constexpr const char* APP_SCHEME = "carrowen";
inline constexpr const char* APP_PAGE_URL = "carrowen://app/index.html";

// Must run before the QApplication exists.
void register_app_scheme();

class AppSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    AppSchemeHandler(std::filesystem::path web_root, QObject* parent);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    std::filesystem::path web_root_;
};

}  // namespace carrowen::app
