#include "platform_paths/platform_paths.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
// After windows.h.
#include <knownfolders.h>
#include <shlobj.h>
#endif

namespace carrowen::platform_paths {
namespace {

// Guards g_rule_override, which any thread may read through system_rule.
std::mutex g_rule_lock;
std::optional<SystemRule> g_rule_override;

// A folder named by the environment (tests point these at temporary folders), empty when
// unset. getenv on Windows gives the ANSI code page, which garbles a profile folder with
// characters outside it; the wide form gives the name as it is.
fs::path env_folder([[maybe_unused]] const char* name, [[maybe_unused]] const wchar_t* wide_name) {
#ifdef _WIN32
    if (const wchar_t* value = _wgetenv(wide_name); value && *value) return fs::path(value);
#else
    if (const char* value = std::getenv(name); value && *value) return fs::path(value);
#endif
    return {};
}

#ifdef _WIN32
fs::path known_folder(REFKNOWNFOLDERID id) {
    PWSTR raw = nullptr;
    const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
    const std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> owned(raw, &CoTaskMemFree);
    if (FAILED(result) || !raw) return {};
    return fs::path(raw);
}
#endif

fs::path home_dir() {
#ifdef _WIN32
    if (auto profile = env_folder("USERPROFILE", L"USERPROFILE"); !profile.empty()) return profile;
    if (auto profile = known_folder(FOLDERID_Profile); !profile.empty()) return profile;
#endif
    if (auto home = env_folder("HOME", L"HOME"); !home.empty()) return home;
    return fs::current_path();
}

fs::path in_data_folder_created(const char* file) {
    const fs::path dir = get_config_dir();
    fs::create_directories(dir);  // throws filesystem_error to the caller
    return dir / file;
}

}  // namespace

SystemRule system_rule() {
    std::lock_guard guard(g_rule_lock);
    if (g_rule_override) return *g_rule_override;
#ifdef _WIN32
    return SystemRule::Windows;
#else
    return SystemRule::Mac;
#endif
}

void set_system_rule(std::optional<SystemRule> rule) {
    std::lock_guard guard(g_rule_lock);
    g_rule_override = rule;
}

fs::path config_base_dir() {
    if (system_rule() == SystemRule::Windows) {
        if (auto appdata = env_folder("APPDATA", L"APPDATA"); !appdata.empty()) return appdata;
#ifdef _WIN32
        if (auto appdata = known_folder(FOLDERID_RoamingAppData); !appdata.empty()) return appdata;
#endif
        return home_dir();
    }
    return home_dir() / "Library" / "Application Support";
}

fs::path get_config_dir() { return config_base_dir() / CONFIG_DIR_NAME; }
fs::path get_previous_config_dir() { return config_base_dir() / PREVIOUS_CONFIG_DIR_NAME; }
fs::path get_legacy_config_dir(const char* name) { return config_base_dir() / name; }
fs::path get_pending_update_path() { return in_data_folder_created("pending_update.json"); }
fs::path get_log_file_path() { return in_data_folder_created("app.log"); }

std::optional<fs::path> get_exe_path() {
#ifdef _WIN32
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::nullopt;
        // A path that does not fit is cut off and the buffer's full size is returned, so only a
        // smaller count proves the path complete. Otherwise the buffer doubles, from 260 to 520
        // and so on.
        if (n < buffer.size()) {
            // Drops the unused NULs, which would otherwise become part of the path.
            buffer.resize(n);
            return fs::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
#else
    return std::nullopt;
#endif
}

}  // namespace carrowen::platform_paths
