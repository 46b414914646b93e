// The page's Drive picker: listing, paths, link look-up, new folders and recent locations.
// The four Drive operations run inside drive_call, which turns every failure into a
// record the page can show; they never fail the page's promise for a Drive reason.

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/bridge/handlers.h"
#include "app/bridge/value_shape.h"
#include "app_logger/exception_text.h"
#include "app_logger/logger.h"
#include "app_logger/scrubbing.h"
#include "core/auth/auth_state.h"
#include "core/drive/drive_ids.h"
#include "drive_browser/drive_browser.h"

namespace carrowen::app {
namespace {

namespace browser = core::drive_browser;

// The arguments as the log shows them: shapes, not content (ids and search texts are
// the user's data).
std::string argument_shapes(const Args& args) {
    std::string out = "(";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) out += ", ";
        out += short_shape(args.value(i));
    }
    return out + ")";
}

// Drive's error texts may quote what was asked for ("File not found: <id>."), so the
// user's ids, names and search texts are registered before a failure is logged. My Drive's
// alias is no user data, and registering it would hide every "root" in the log.
void register_user_values(const std::vector<std::string>& values) {
    std::vector<nlohmann::json> texts;
    for (const auto& value : values)
        if (value != "root") texts.emplace_back(value);
    app_logger::sensitive(texts);
}

Json drive_call(std::string_view operation, const Args& args, const std::vector<std::string>& user_values,
                const std::function<Json()>& run) {
    try {
        return run();
    } catch (const core::auth::NotAuthenticated&) {
        return Json{{"success", false},
                    {"ok", false},
                    {"error", "Connect your Google account first"},
                    {"needsAuth", true}};
    } catch (...) {
        const auto error = std::current_exception();
        register_user_values(user_values);
        const std::string text = app_logger::exception_message(error);
        app_logger::get_logger("drive").log(app_logger::Level::Warning,
                                            "Drive call " + std::string(operation) + argument_shapes(args) +
                                                " failed: " + app_logger::exception_kind(error) + ": " + text,
                                            error);
        return Json{{"success", false}, {"ok", false}, {"error", text}};
    }
}

// Text, or "" for null (the page's "nothing").
std::string text_or_empty(const Args& args, std::size_t index) {
    return args.value(index).is_null() ? std::string() : args.text(index);
}

}  // namespace

namespace handlers {

Json drive_list(const Args& args) {
    const std::string kind = args.text(0);
    const std::string folder_id = text_or_empty(args, 1);
    const std::string page_token = text_or_empty(args, 2);
    const bool show_files = args.value(3).is_null() || args.boolean(3);
    const std::string search = text_or_empty(args, 4);
    return drive_call("drive_list", args, {folder_id, search}, [&] {
        return browser::list_location(core::auth::get_service(), kind, folder_id, page_token, show_files, search);
    });
}

Json drive_resolve(const Args& args) {
    const std::string value = text_or_empty(args, 0);
    return drive_call("drive_resolve", args, {value, core::drive::parse_drive_id(value)},
                      [&] { return browser::resolve(core::auth::get_service(), value); });
}

Json drive_get_path(const Args& args) {
    const std::string item_id = args.text(0);
    return drive_call("drive_get_path", args, {item_id},
                      [&] { return browser::get_path_record(core::auth::get_service(), item_id); });
}

Json drive_create_folder(const Args& args) {
    const std::string parent_id = text_or_empty(args, 0);
    const std::string name = text_or_empty(args, 1);
    return drive_call("drive_create_folder", args, {parent_id, name}, [&] {
        return browser::create_folder(core::auth::get_service(), parent_id, name);
    });
}

Json get_recent_drive_locations(const Args&) { return browser::get_recent_locations(); }

Json add_recent_drive_location(const Args& args) { return browser::add_recent_location(args.value(0)); }

}  // namespace handlers
}  // namespace carrowen::app
