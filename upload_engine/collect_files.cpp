/*
 * Walks a local folder tree and pairs each wanted file with the Drive folder id of its level. A
 * call reads its whole directory before it handles the first entry, then recurses into a subfolder
 * where it stands among the sorted names. The context is shared by the whole recursion: its cache
 * keeps folder ids, and its ancestor set holds the folders still open.
 */
#include "upload_engine/collect_files.h"

#include <algorithm>

#include "app_logger/scrubbing.h"
#include "upload_engine/system_files.h"
#include "base/folder_link.h"
#include "base/path_text.h"

namespace carrowen::upload {

namespace fs = std::filesystem;

void collect_files(PlanContext& context, const std::string& local_folder, const std::string& drive_folder_id,
                   std::vector<PlannedFile>& files, const UploadSettings& settings) {
    const fs::path folder = path_from_text(local_folder);
    std::error_code error;
    const fs::path identity = folder_identity(folder, error);
    if (!error && !context.ancestors.insert(identity).second) return;
    // Removes the folder from the set however the function is left, exceptions included, so a
    // second link to it from elsewhere can still be followed. Without an identity nothing was
    // inserted, so nothing is erased.
    struct Leave {
        PlanContext& context;
        fs::path identity;
        bool entered;
        ~Leave() {
            if (entered) context.ancestors.erase(identity);
        }
    } leave{context, identity, !error};

    std::vector<std::string> names;
    error.clear();
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error))
        names.push_back(path_text(it->path().filename()));
    // An error part-way through the listing also ends up here. The names read so far are dropped,
    // and the job goes on with the other folders.
    if (error) {
        app_logger::sensitive({local_folder});
        context.log.log("Cannot read " + local_folder + ": " + error.message(), "warning");
        return;
    }
    std::sort(names.begin(), names.end());  // UTF-8 byte order is code-point order

    for (const auto& name : names) {
        if (context.cancelled) return;
        const fs::path path = folder / path_from_text(name);
        const std::string text = path_text(path);
        std::error_code kind_error;
        if (fs::is_regular_file(path, kind_error)) {
            if (wanted(name, settings)) {
                files.push_back({text, drive_folder_id, {}});
            } else {
                app_logger::sensitive({text, name});
                context.log.program().debug("Skipping system file " + text);
            }
        } else if (fs::is_directory(path, kind_error) && settings.include_subfolders) {
            const std::string sub_id = create_or_get_folder(context.drive, context.log, name, drive_folder_id,
                                                            context.cache, context.ask);
            collect_files(context, text, sub_id, files, settings);
        }
    }
}

}  // namespace carrowen::upload
