// The page's transfer operations of both directions, over the engines main made.

#include <filesystem>
#include <functional>

#include "app/bridge/auth_ops.h"
#include "app/bridge/handlers.h"
#include "app/bridge/transfer_services.h"
#include "app/shell/dashboard.h"
#include "app_logger/scrubbing.h"
#include "base/path_text.h"
#include "core/stores/config_store.h"

namespace carrowen::app {
namespace {

// What every start passes after its own argument checks, in this order: the device block,
// the sign-in (which may run the browser sign-in), the remembered destination; then the
// engine's start, which checks again for itself.
Json start_transfer(const std::string& noun, const std::string& config_key, const std::string& destination,
                    const std::function<Json()>& start) {
    // Asked before the sign-in, so a blocked device is refused without a browser sign-in being
    // opened.
    if (device_blocked()) return {{"error", blocked_start_error(noun)}};
    if (!ensure_auth()) return {{"error", "Authentication required"}};
    // Stored before the engine answers: the destination is remembered even when the engine then
    // refuses the start.
    core::update_config({{config_key, destination}});
    return start();
}

// Items that are not text are dropped without an error: ["a", 3, "b"] gives "a" and "b", and a
// list holding no text reaches the engine as an empty one.
std::vector<std::string> texts_of(const Json& list) {
    std::vector<std::string> texts;
    for (const auto& item : list)
        if (item.is_string()) texts.push_back(item.get<std::string>());
    return texts;
}

// The error_code form keeps this from throwing on a path the system cannot examine, such as one in
// a folder without access; that path reads as not existing. An empty path is false too.
bool exists(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::exists(path_from_text(path), error);
}

// True for a folder only: a path to a regular file, an empty path or one that cannot be examined
// gives false.
bool is_folder(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path_from_text(path), error);
}

}  // namespace

namespace handlers {

// Both arguments are checked before start_transfer, so a wrong path or a missing folder is
// reported without asking anyone to sign in and without changing the remembered destination.
Json start_upload(const Args& args) {
    const std::string local_path = args.text(0);
    const std::string drive_folder = args.text(1);
    // The refusal below echoes the path, and the call log records answers: a path that does
    // not exist is still the user's own.
    app_logger::sensitive({local_path, drive_folder});
    if (!exists(local_path)) return {{"error", "Not found on this computer: " + local_path}};
    if (drive_folder.empty()) return {{"error", "Choose a Google Drive folder to upload into"}};
    // The lambda captures by reference, which holds because start_transfer calls it before
    // returning. If the start were ever deferred to another thread, the captures would have to
    // become copies.
    return start_transfer("upload", "uploadDestination", drive_folder,
                          [&] { return upload_engine().start(local_path, drive_folder, args.boolean(2)); });
}

// Only the destination can be checked here, because it is on this computer; the source is refused
// just for being empty, and the rest is left to the engine.
Json start_download(const Args& args) {
    const std::string source = args.text(0);
    const std::string dest_folder = args.text(1);
    if (source.empty()) return {{"error", "Add a Google Drive link or pick something from Drive"}};
    if (!is_folder(dest_folder)) return {{"error", "Choose a folder on this computer to save into"}};
    return start_transfer("download", "downloadDestination", dest_folder,
                          [&] { return download_engine().start(source, dest_folder, args.boolean(2)); });
}

// Unlike the download estimate, this does not ask for a sign-in first.
Json estimate_upload_targets(const Args& args) {
    const Json& paths = args.value(0);
    if (!paths.is_array()) return {{"success", false}, {"error", "local_paths must be a list"}};
    return upload_engine().estimate(texts_of(paths));
}

Json estimate_download_targets(const Args& args) {
    const Json& sources = args.value(0);
    if (!sources.is_array()) return {{"success", false}, {"error", "sources must be a list"}};
    // Checked after the list, so a malformed call fails without starting a sign-in.
    if (!ensure_auth()) return {{"success", false}, {"error", "Authentication required"}};
    return download_engine().estimate(texts_of(sources), args.text(1));
}

Json get_transfer_status(const Args&) {
    const auto& down = download_engine();
    const auto& up = upload_engine();
    return {{"download", {{"active", down.is_active()}, {"paused", down.is_paused()}}},
            {"upload", {{"active", up.is_active()}, {"paused", up.is_paused()}}}};
}

// The pause, resume, cancel and acknowledge operations ignore their arguments and hand back the
// engine's own answer. As with the operations above, reaching for an engine that does not exist
// yet throws std::logic_error.
Json pause_upload(const Args&) { return upload_engine().pause(); }

// Asks a running transfer to handle more files at a time. The count is checked before the
// direction, so a call wrong in both gets the message about the count.
Json parallel_transfer(const Args& args) {
    const std::string direction = args.text(0);
    const Json& workers = args.value(1);
    // Only a JSON integer passes: 4 is accepted, while 4.5, "4" and null are refused.
    if (!workers.is_number_integer()) return {{"success", false}, {"error", "Choose how many files at a time"}};
    const int count = workers.get<int>();
    bool widened = false;
    // The engine decides whether the count can be applied; its false becomes the single message
    // below, whatever the reason was.
    if (direction == "upload") widened = upload_engine().widen(count);
    else if (direction == "download") widened = download_engine().widen(count);
    else return {{"success", false}, {"error", "Unknown direction"}};
    if (!widened) return {{"success", false}, {"error", "This transfer already sends several files at a time, or has ended"}};
    return {{"success", true}};
}
Json resume_upload(const Args&) { return upload_engine().resume(); }
Json cancel_upload(const Args&) { return upload_engine().cancel(); }
Json ack_duplicate_prompt(const Args&) { return upload_engine().ack_duplicate_prompt(); }
Json pause_download(const Args&) { return download_engine().pause(); }
Json resume_download(const Args&) { return download_engine().resume(); }
Json cancel_download(const Args&) { return download_engine().cancel(); }

}  // namespace handlers
}  // namespace carrowen::app
