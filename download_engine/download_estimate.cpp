// What a list of sources would download, without writing anything.

#include "core/drive/drive_constants.h"
#include "core/drive/drive_ids.h"
#include "download_engine/download_engine.h"
#include "download_engine/download_plan.h"
#include "download_engine/friendly_error.h"
#include "base/path_text.h"

namespace carrowen::download {

// Tells what a list of sources would download by building the same plan a job builds, with
// real_run off so that no folder is made. Each source gets its own item, with figures or with an
// error, and the totals add up the ones that worked.
Json DownloadEngine::estimate(const std::vector<std::string>& sources, const std::string& dest_folder) {
    const DownloadSettings settings = DownloadSettings::from_json(ports_.settings.section());
    Json items = Json::array();
    std::int64_t total_files = 0, total_size = 0;
    for (const std::string& source : sources) {
        try {
            auto& drive = ports_.drive.drive();
            const Json meta = get_meta(drive, core::drive::parse_drive_id(source));
            // No PlanRequest is passed, so a Drive request is sent once and its failure becomes
            // this source's error.
            const Plan plan = build_plan(drive, meta, path_from_text(dest_folder), settings, false);
            std::int64_t files = 0, size = 0;
            // Files of a different size count too, as the user may choose to overwrite them: 3
            // entries and 1 mismatched give 4 files.
            for (const auto* list : {&plan.entries, &plan.mismatched})
                for (const PlanEntry& entry : *list) {
                    ++files;
                    size += entry.size;
                }
            const std::string name = meta.value("name", std::string());
            items.push_back({{"ok", true},
                             {"source", source},
                             {"name", name},
                             {"type", meta.value("mimeType", std::string()) == core::drive::FOLDER_MIME ? "folder" : "file"},
                             {"files", files},
                             {"size", size},
                             {"skipped", plan.skipped}});
            total_files += files;
            total_size += size;
        } catch (...) {
            // The totals are added last in the try block, so a failed source leaves them
            // unchanged.
            items.push_back({{"ok", false},
                             {"source", source},
                             {"error", friendly_error(std::current_exception())},
                             {"files", 0},
                             {"size", 0}});
        }
    }
    return {{"success", true}, {"items", items}, {"totalFiles", total_files}, {"totalSize", total_size}};
}

}  // namespace carrowen::download
