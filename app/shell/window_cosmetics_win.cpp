#include <windows.h>
#include <dwmapi.h>

#include <filesystem>
#include <string>

#include "app_config/app_config.h"
#include "app/shell/window_cosmetics.h"
#include "app_logger/exception_text.h"
#include "app_logger/logger.h"
#include "base/clock.h"
#include "base/path_text.h"

namespace carrowen::app {
namespace {

std::wstring app_title() {
    const std::string name = app_config::APP_NAME;  // ASCII
    return std::wstring(name.begin(), name.end());
}

struct Search {
    DWORD process = 0;
    HWND found = nullptr;
};

// Called by EnumWindows for each top-level window; TRUE goes on to the next one. param carries the
// address of the Search on find_own_window's stack, valid because EnumWindows returns only after
// the walk.
BOOL CALLBACK match_own_window(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // The process check keeps out a second running copy of the program, whose window has the same
    // title.
    if (owner != search->process || !IsWindowVisible(window)) return TRUE;
    wchar_t title[256] = {};
    GetWindowTextW(window, title, 256);
    if (app_title() != title) return TRUE;
    search->found = window;
    return FALSE;  // stop the walk
}

HWND find_own_window() {
    Search search;
    search.process = GetCurrentProcessId();
    // The return value is of no use here: it is zero after an error and also when the callback
    // ends the walk, so found alone tells the outcome.
    EnumWindows(match_own_window, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

void set_windows_taskbar_icon(const std::string& icon_path, std::stop_token stop) {
    std::error_code ec;
    // UTF-8 text: a std::string made into a path is read in the ANSI code page.
    const std::filesystem::path icon = path_from_text(icon_path);
    if (!std::filesystem::exists(icon, ec)) return;
    const std::wstring path = std::filesystem::absolute(icon, ec).wstring();
    const std::wstring title = app_title();
    HWND window = FindWindowW(nullptr, title.c_str());
    if (!window) {
        if (!clock::sleep_for(0.5, stop)) return;
        window = FindWindowW(nullptr, title.c_str());
    }
    if (!window) return;
    const struct {
        int width_metric, height_metric;
        WPARAM kind;
    } sizes[] = {{SM_CXSMICON, SM_CYSMICON, ICON_SMALL}, {SM_CXICON, SM_CYICON, ICON_BIG}};
    for (const auto& size : sizes) {
        HANDLE icon = LoadImageW(nullptr, path.c_str(), IMAGE_ICON,
                                 GetSystemMetrics(size.width_metric),
                                 GetSystemMetrics(size.height_metric), LR_LOADFROMFILE);
        if (icon) SendMessageW(window, WM_SETICON, size.kind, reinterpret_cast<LPARAM>(icon));
    }
}

void round_windows_corners(std::stop_token stop) {
    auto& root = app_logger::get_logger();
    try {
        HWND window = nullptr;
        for (int attempt = 0; attempt < 10 && !window; ++attempt) {
            window = find_own_window();
            if (!window && !clock::sleep_for(0.3, stop)) return;
        }
        if (!window) return;
        constexpr DWORD CORNER_PREFERENCE = 33;  // DWMWA_WINDOW_CORNER_PREFERENCE
        const int rounded = 2;                   // DWMWCP_ROUND
        const HRESULT result =
            DwmSetWindowAttribute(window, CORNER_PREFERENCE, &rounded, sizeof rounded);
        root.debug("Rounded window corners requested (result " +
                   std::to_string(static_cast<long>(result)) + ")");
    } catch (const std::exception& e) {
        root.debug("Rounded corners not available: " + app_logger::exception_kind(std::current_exception()));
    }
}

void start_windows_cosmetics(ThreadGroup& group, const std::string& icon_path) {
    std::error_code ec;
    if (!icon_path.empty() && std::filesystem::exists(path_from_text(icon_path), ec)) {
        group.start("window-icon",
                    [icon_path](std::stop_token stop) { set_windows_taskbar_icon(icon_path, stop); });
    }
    group.start("window-corners", [](std::stop_token stop) { round_windows_corners(stop); });
}

}  // namespace carrowen::app
