#pragma once
// Drive's File and Drive resources (every field, before `fields` picks) built from the
// store's records, with the capabilities the account has on each item.

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/fakes/drive_store.h"

namespace carrowen::fakes {

struct ResourceOptions {
    nlohmann::ordered_json me;  // drive#user of the account, for owners of its own files
    // Docs Editors files carry `size` in the current API; off leaves it out, as older
    // answers did.
    bool workspace_files_have_size = false;
};

// The user who shares items with the account.
nlohmann::ordered_json sharing_user();

std::map<std::string, bool> file_capabilities(const DriveState& state, const FileRecord& file);
bool has_capability(const DriveState& state, const FileRecord& file, const std::string& name);

nlohmann::ordered_json file_resource(const DriveState& state, const FileRecord& file, const ResourceOptions& options);
nlohmann::ordered_json drive_resource(const DriveRecord& drive);

}  // namespace carrowen::fakes
