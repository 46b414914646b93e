/*
 * Turns a chosen local path into a job: its name, the Drive folder that receives it and the list
 * of files to send. A regular file is planned on the spot and returns early. Any other path first
 * settles its target folder, because collect_files needs that folder to plan the tree below it.
 */
#include "upload_engine/build_plan.h"

#include <filesystem>

#include "base/path_text.h"

namespace carrowen::upload {

namespace fs = std::filesystem;

std::string job_name(const std::string& local_path) {
    fs::path path = path_from_text(local_path).lexically_normal();
    // "folder/" normalises to "folder/" with an empty file name; its name is the folder's.
    if (path.has_relative_path() && !path.has_filename()) path = path.parent_path();
    const std::string name = path_text(path.filename());
    return name.empty() ? local_path : name;
}

JobPlan build_plan(PlanContext& context, const std::string& local_path, const std::string& destination,
                   const UploadSettings& settings) {
    JobPlan plan;
    plan.name = job_name(local_path);
    // With an error_code a failed check reads as "not a regular file" instead of throwing, so a
    // missing path goes on to the folder branch.
    std::error_code error;
    if (fs::is_regular_file(path_from_text(local_path), error)) {
        plan.target_folder = destination;
        plan.files.push_back({local_path, destination, {}});
        return plan;
    }
    plan.target_folder = settings.create_folder_on_drive
                             ? create_or_get_folder(context.drive, context.log, plan.name, destination, context.cache,
                                                    context.ask)
                             : destination;
    collect_files(context, local_path, plan.target_folder, plan.files, settings);
    return plan;
}

}  // namespace carrowen::upload
