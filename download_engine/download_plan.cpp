// Scanning a Drive item into a plan.

#include "download_engine/download_plan.h"

#include <array>
#include <charconv>
#include <system_error>

#include "core/drive/drive_constants.h"
#include "core/drive/drive_ids.h"
#include "download_engine/part_owner.h"
#include "download_engine/safe_names.h"
#include "base/path_text.h"

namespace carrowen::download {

namespace fs = std::filesystem;

namespace {

// Turns a Drive item into a Plan. build_plan() handles a single file itself and gives a folder to
// Walk, which lists it page by page, follows shortcuts with get_meta() and goes down into
// subfolders. Both ways lead to add_file(), which settles the local path and sorts the file into
// entries, mismatched or skipped. One Plan is filled throughout, and its set of planned paths
// keeps files apart across folders. Text fields are read so that a missing or non-string one
// counts as empty.
std::string text_of(const Json& item, const char* key) {
    const auto it = item.find(key);
    return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Holds references to build_plan()'s arguments and locals, so it must not outlive that call.
struct Walk {
    core::drive::DriveClient& drive;
    Plan& plan;
    const fs::path& base;
    const DownloadSettings& settings;
    bool real_run;
    const std::function<bool()>& cancelled;
    const PlanRequest& ask;
    std::set<std::string> visited;

    // An estimate does not ask about cancelling. The middle test is needed because calling an
    // empty std::function throws.
    bool stop() const { return real_run && cancelled && cancelled(); }

    void folder(const std::string& folder_id, const fs::path& rel) {
        // A shortcut can lead back to a folder above it, and without this check the recursion
        // would not end. A folder reached by two routes is listed on the first one alone.
        if (!visited.insert(folder_id).second) return;
        std::string page_token;
        do {
            if (stop()) return;
            core::drive::Params params = {
                {"q", "'" + core::drive::escape_query(folder_id) + "' in parents and trashed = false"},
                {"fields", LIST_FIELDS},
                {"pageSize", "1000"}};
            if (!page_token.empty()) params.emplace_back("pageToken", page_token);
            params.emplace_back("supportsAllDrives", "true");
            params.emplace_back("includeItemsFromAllDrives", "true");
            // Each page is its own patient request, so a retry repeats one page and not the whole
            // listing.
            const Json page = ask ? ask([&] { return drive.files_list(params); }) : drive.files_list(params);
            if (const auto files = page.find("files"); files != page.end() && files->is_array())
                for (const Json& child : *files) item(child, rel);
            // The last page has no token; the empty text ends the loop.
            page_token = text_of(page, "nextPageToken");
        } while (!page_token.empty());
    }

    void item(Json child, const fs::path& rel) {
        if (text_of(child, "mimeType") == core::drive::SHORTCUT_MIME) {
            const std::string target = child.contains("shortcutDetails") && child["shortcutDetails"].is_object()
                                           ? text_of(child["shortcutDetails"], "targetId")
                                           : std::string();
            if (target.empty()) return;
            Json resolved;
            try {
                resolved = get_meta(drive, target, ask);
            } catch (const core::drive::DriveHttpError& refused) {
                // Out of reach for this account; any other answer was tried again and is the scan's.
                if (refused.status() != 403 && refused.status() != 404) throw;
                // Raises neither present nor workspace_skipped: DownloadRun::end_without_files()
                // finds the number of unreachable shortcuts by subtracting those two.
                ++plan.skipped;
                return;
            }
            const std::string own_name = text_of(child, "name");
            // The file is saved under the shortcut's name, while its id, size and MD5 are the
            // target's.
            if (!own_name.empty()) resolved["name"] = own_name;
            child = std::move(resolved);
        }
        const std::string safe = sanitize(text_of(child, "name"));
        if (text_of(child, "mimeType") == core::drive::FOLDER_MIME) {
            if (!settings.include_subfolders) return;
            // Without the folder structure the files of all subfolders land in one folder, where
            // add_file() has to keep equal names apart.
            const fs::path sub = settings.keep_folder_structure ? rel / path_from_text(safe) : rel;
            if (real_run && settings.keep_folder_structure) {
                std::error_code error;
                fs::create_directories(base / sub, error);
            }
            folder(text_of(child, "id"), sub);
            return;
        }
        add_file(plan, child, base / rel / path_from_text(safe), settings);
    }
};

}  // namespace

std::optional<ExportFormat> export_format_for(const std::string& workspace_mime) {
    static const std::array<std::pair<std::string_view, ExportFormat>, 4> EXPORT_FORMATS = {{
        {"application/vnd.google-apps.document",
         {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", ".docx"}},
        {"application/vnd.google-apps.spreadsheet",
         {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", ".xlsx"}},
        {"application/vnd.google-apps.presentation",
         {"application/vnd.openxmlformats-officedocument.presentationml.presentation", ".pptx"}},
        {"application/vnd.google-apps.drawing", {"image/png", ".png"}},
    }};
    for (const auto& [mime, format] : EXPORT_FORMATS)
        if (mime == workspace_mime) return format;
    return std::nullopt;
}

// Drive sends the size as text: "1024" gives 1024, while "12x" gives 0 because parsing stops
// before the end, and "-5" gives 0 as a negative.
std::int64_t size_of(const Json& item) {
    const auto it = item.find("size");
    if (it == item.end()) return 0;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (!it->is_string()) return 0;
    const std::string text = it->get<std::string>();
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return 0;
    return value;
}

Json get_meta(core::drive::DriveClient& drive, const std::string& file_id, const PlanRequest& ask) {
    // Each hop is a new files.get; a chain of shortcuts to shortcuts ends after a few.
    std::string id = file_id;
    for (int hop = 0;; ++hop) {
        const auto request = [&] { return drive.files_get(id, {{"fields", META_FIELDS}, {"supportsAllDrives", "true"}}); };
        Json meta = ask ? ask(request) : request();
        // hop runs from 0 to 8, so at most nine requests are sent. After that the caller gets the
        // metadata of the shortcut last reached.
        if (text_of(meta, "mimeType") != core::drive::SHORTCUT_MIME || hop >= 8) return meta;
        const auto details = meta.find("shortcutDetails");
        const std::string target = details != meta.end() && details->is_object() ? text_of(*details, "targetId") : "";
        if (target.empty()) return meta;
        id = target;
    }
}

void add_file(Plan& plan, const Json& item, fs::path local_path, const DownloadSettings& settings) {
    const std::string mime = text_of(item, "mimeType");
    std::optional<ExportFormat> format;
    if (core::drive::is_workspace_mime(mime)) {
        format = export_format_for(mime);
        if (!settings.export_workspace_files || !format) {
            ++plan.workspace_skipped;
            ++plan.skipped;
            return;
        }
        local_path += path_from_text(format->extension);
    }
    // Done after the extension is added, because the final names must differ: a Google document
    // "Report" and an uploaded "Report.docx" both want Report.docx.
    local_path = unique_path_with_part(local_path, plan.planned);

    PlanEntry entry;
    entry.id = text_of(item, "id");
    entry.name = text_of(item, "name");
    if (entry.name.empty()) entry.name = "untitled";
    // The size of an export is not known beforehand, so it adds nothing to the planned bytes.
    entry.size = format ? 0 : size_of(item);
    if (!format) {
        const std::string md5 = text_of(item, "md5Checksum");
        if (!md5.empty()) entry.md5 = md5;
    }
    entry.path = local_path;
    entry.export_format = format;
    entry.modified_time = text_of(item, "modifiedTime");

    std::error_code error;
    if (!settings.overwrite_files && fs::exists(entry.path, error)) {
        const bool regular = fs::is_regular_file(entry.path, error);
        const auto local_size = regular ? fs::file_size(entry.path, error) : 0;
        // An export has no size to compare, so whatever already has its name counts as present.
        // Other files need an equal size; a failed size query sets error and sends the file to
        // mismatched.
        if (format || (regular && !error && static_cast<std::int64_t>(local_size) == entry.size)) {
            ++plan.skipped;
            ++plan.present;
            plan.kept.push_back({std::move(entry), "already on this computer with the same size"});
        } else {
            // Not counted as skipped yet; DownloadRun::decide_mismatched() does that if the user
            // keeps the file.
            plan.mismatched.push_back(std::move(entry));
        }
        return;
    }
    plan.entries.push_back(std::move(entry));
}

Plan build_plan(core::drive::DriveClient& drive, const Json& meta, const fs::path& dest_folder,
                const DownloadSettings& settings, bool real_run, const std::function<bool()>& cancelled,
                const PlanRequest& ask) {
    Plan plan;
    std::string name = text_of(meta, "name");
    if (name.empty()) name = "Download";
    if (text_of(meta, "mimeType") == core::drive::FOLDER_MIME) {
        const fs::path base = settings.create_original_folder ? dest_folder / path_from_text(sanitize(name)) : dest_folder;
        // This overload throws, so a top folder that cannot be made ends the scan, unlike a
        // subfolder in Walk::item().
        if (real_run) fs::create_directories(base);
        plan.root = base;
        Walk walk{drive, plan, base, settings, real_run, cancelled, ask, {}};
        walk.folder(text_of(meta, "id"), fs::path());
        return plan;
    }
    Json item = meta;
    // Puts the fallback name into the item too, or add_file() would call the nameless file
    // "untitled".
    item["name"] = name;
    const auto before_entries = plan.entries.size();
    const auto before_mismatched = plan.mismatched.size();
    add_file(plan, item, dest_folder / path_from_text(sanitize(name)), settings);
    // The list that grew shows where add_file() put the file. The root of a single file is the
    // file's own path, and the destination folder if it was skipped.
    if (plan.entries.size() > before_entries) plan.root = plan.entries.back().path;
    else if (plan.mismatched.size() > before_mismatched) plan.root = plan.mismatched.back().path;
    else plan.root = dest_folder;
    return plan;
}

}  // namespace carrowen::download
