#pragma once
// The target of a job and its plan: a single file goes straight into the destination; a
// folder gets a Drive folder of its name (when the settings say so) and its tree below it.

#include <string>
#include <vector>

#include "upload_engine/collect_files.h"

namespace carrowen::upload {

struct JobPlan {
    std::string name;           // the job's name: the chosen file's or folder's base name
    std::string target_folder;  // the Drive folder that receives it
    std::vector<PlannedFile> files;
};

// The base name of the normalised path; the whole text for a root such as "C:\" or "/".
std::string job_name(const std::string& local_path);

// Single files make no Drive request. Counting (and its "No files to upload") comes first,
// so an empty job never creates a Drive folder.
JobPlan build_plan(PlanContext& context, const std::string& local_path, const std::string& destination,
                   const UploadSettings& settings);

}  // namespace carrowen::upload
