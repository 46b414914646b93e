#pragma once
// Finding or creating the Drive folder that mirrors a local folder, once per job.

#include <map>
#include <string>
#include <utility>

#include "core/drive/drive_client.h"
#include "core/transfer/patient_request.h"
#include "upload_engine/engine_log.h"

namespace carrowen::upload {

// (parent folder id, folder name) -> Drive folder id; one per job.
using FolderCache = std::map<std::pair<std::string, std::string>, std::string>;

// The first folder called `folder_name` under `parent_id`, or a new one. A Drive refusal
// that retrying cannot change raises FatalTransferError; other Drive errors pass through,
// after `ask` tried the lookup and creation again as a whole (a creation whose answer got
// lost may have made the folder: the lookup finds it).
std::string create_or_get_folder(core::drive::DriveClient& drive, const EngineLog& log,
                                 const std::string& folder_name, const std::string& parent_id,
                                 FolderCache& cache, const core::PatientRequest& ask = {});

}  // namespace carrowen::upload
