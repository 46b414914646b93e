#pragma once
// Identity of the program and the build settings, shared by the main program and the
// updater. Build settings are compiled in from CMake and may be overridden by a
// build_settings.json in the resource folder (how tests and the local sandbox point a
// real build at servers on 127.0.0.1).

#include <filesystem>
#include <string>

namespace carrowen::app_config {

inline constexpr const char* APP_NAME = "Carrowen";
inline constexpr const char* APP_VERSION = "1.0.2";
inline constexpr const char* APP_USER_MODEL_ID = "Kestrelon.Carrowen";

struct BuildSettings {
    std::string server_url;        // dashboard base address, includes /api
    std::string dashboard_app_id;  // empty: dashboard, remote logs, block and updates off
    std::string website;
    std::string google_api_root;
    std::string ip_echo_url;
    double time_scale = 1.0;  // development builds only
    // Development builds only, for end-to-end tests of the update hand-over on a system
    // that installs updates by hand: "mac" hands over as macOS does, to the bundle at
    // app_bundle_path, with whatever `open` is first on PATH. Empty: the system's own way.
    std::string update_system;
    std::string app_bundle_path;
    // Development builds only, for end-to-end tests that click "Add folder..." as a person
    // would: a file whose lines answer the native file and folder dialogs in turn (see
    // app/shell/dialog_answers.h). Empty: the real dialogs.
    std::string dialog_answers;
};

// The compiled-in values.
BuildSettings compiled_build_settings();

// Lays the keys of `<resource_folder>/build_settings.json` over the compiled-in values
// and makes the result current. A key present in the file wins, also when empty.
// An absent file leaves the compiled values; an unreadable one is reported by the
// returned text (empty when all went well) and leaves the compiled values too.
std::string load_build_settings(const std::filesystem::path& resource_folder);

// The settings `json_text` lays over the compiled-in values; throws on text that is not a
// JSON object. Development-only keys count only when `honour_test_hooks` (packaged builds
// pass false).
BuildSettings parse_build_settings(const std::string& json_text, bool honour_test_hooks);

// The settings in force (compiled values until load_build_settings ran).
BuildSettings build_settings();

// The Apple developer team whose signature a macOS update must carry: compiled in only,
// never read from a file beside the program. Empty in builds that are not signed.
std::string MAC_TEAM_ID();
// True for development builds (CARROWEN_TEST_HOOKS), false for packaged ones.
bool development_build();

std::string SERVER_URL();
std::string DASHBOARD_APP_ID();

// Plain http:// is accepted only for loopback hosts; every other root must be https://
// with a host. An address carrying a user name or password is refused whatever its
// scheme: nothing of ours needs one, and "http://localhost:1@other-host/" names
// other-host. The address is read by curl's own URL parser, the one that sends it.
bool is_allowed_root(const std::string& url);

}  // namespace carrowen::app_config
