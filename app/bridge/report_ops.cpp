// The verification reports of finished jobs: which ones are still kept, opening one in the
// system's program for web pages, and saving a copy where the person chooses.
#include <filesystem>

#include "app/bridge/desktop_open.h"
#include "app/bridge/handlers.h"
#include "app/bridge/page_events.h"
#include "app/bridge/transfer_services.h"
#include "app_logger/scrubbing.h"
#include "base/path_text.h"
#include "core/stores/config_store.h"
#include "core/stores/report_store.h"

namespace carrowen::app::handlers {
namespace {

namespace fs = std::filesystem;

// The answer for a well-formed id whose file is gone, as opposed to "Unknown report" for an id
// that is not well formed.
constexpr const char* REMOVED =
    "This report is no longer kept: the oldest reports are removed to save space";

Json failure(const std::string& error) { return {{"success", false}, {"error", error}}; }

// A report counts as kept only while both its HTML and its CSV file are found. This is stricter
// than open_report, which needs the HTML alone, and save_report, which needs just the format asked
// for.
bool kept(const std::string& report_id) {
    return core::find_report(core::reports_folder(), report_id, core::ReportFormat::html).has_value() &&
           core::find_report(core::reports_folder(), report_id, core::ReportFormat::csv).has_value();
}

// Empty when no folder was stored yet or the stored value is not text; save_report then suggests a
// bare file name and leaves the folder to the dialog.
std::string last_save_folder() {
    const Json config = core::get_config();
    const auto it = config.find("lastReportDir");
    return it != config.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// With no report yet, reportId is null and available is false. An id with available false means
// the job did write a report but its files are no longer both there.
Json get_last_report(const Args& args) {
    const std::string direction = args.text(0);
    std::optional<std::string> id;
    if (direction == "upload") id = upload_engine().job().last_report();
    else if (direction == "download") id = download_engine().job().last_report();
    else return failure("Unknown direction");
    return {{"reportId", id ? Json(*id) : Json(nullptr)}, {"available", id && kept(*id)}};
}

// Answers a record from id to whether it is kept. Items that are not text are skipped, a repeated
// id ends up under one key, and an argument that is not a list gives an empty record.
Json get_reports(const Args& args) {
    const Json& ids = args.value(0);
    Json out = Json::object();
    if (!ids.is_array()) return out;
    for (const auto& id : ids)
        if (id.is_string()) out[id.get<std::string>()] = kept(id.get<std::string>());
    return out;
}

Json open_report(const Args& args) {
    const std::string id = args.text(0);
    // The id comes from the page, so its form is checked before it is used to look for a file.
    if (!core::valid_report_id(id)) return failure("Unknown report");
    const auto file = core::find_report(core::reports_folder(), id, core::ReportFormat::html);
    if (!file) return failure(REMOVED);
    if (!open_document(*file)) return failure("No program opened the report");
    return {{"success", true}};
}

// Every refusal that needs no answer from the person comes before the dialog, so nobody picks a
// place for a report that cannot be saved.
Json save_report(const Args& args) {
    const std::string id = args.text(0);
    const auto format = core::report_format(args.text(1));
    if (!core::valid_report_id(id)) return failure("Unknown report");
    if (!format) return failure("Choose CSV or HTML");
    const auto file = core::find_report(core::reports_folder(), id, *format);
    if (!file) return failure(REMOVED);
    const auto window = get_window();
    if (!window) return failure("The window is not open");
    const std::string extension = core::report_extension(*format);
    const std::string name = "carrowen-report-" + id + extension;
    const std::string folder = last_save_folder();
    const std::string suggested = folder.empty() ? name : path_text(path_from_text(folder) / name);
    const auto chosen = window->choose_save_file(
        suggested, *format == core::ReportFormat::csv ? "CSV file (*.csv)" : "Web page (*.html)");
    // A closed dialog carries no error text, so the page can tell a change of mind from a failure.
    if (!chosen) return {{"success", false}, {"cancelled", true}};
    app_logger::sensitive({*chosen});
    fs::path target = path_from_text(*chosen);
    // A name typed without an extension gets the one of the chosen format; a name that has one
    // stays as typed.
    if (target.extension().empty()) target += extension;
    std::error_code error;
    // The error_code form turns a full disk or a refused folder into an answer instead of an
    // exception. A file already at the target is replaced.
    fs::copy_file(*file, target, fs::copy_options::overwrite_existing, error);
    if (error) return failure("Could not save the report: " + error.message());
    // Reached only after a successful copy, so a failed save does not change the folder suggested
    // next time.
    core::update_config(Json{{"lastReportDir", path_text(target.parent_path())}});
    return {{"success", true}, {"path", path_text(target)}};
}

}  // namespace carrowen::app::handlers
