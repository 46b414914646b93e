#pragma once
// The metadata methods of Drive v3 over the store: files.get/list/create/update/delete,
// emptying the trash, drives.list/get. Each throws DriveApiError where Drive refuses and
// otherwise returns the answer's JSON, already narrowed by the request's `fields`.

#include <string>

#include <nlohmann/json.hpp>

#include "tests/fakes/drive_list.h"
#include "tests/fakes/drive_resource.h"
#include "tests/fakes/drive_store.h"
#include "tests/fakes/recorded_request.h"

namespace carrowen::fakes {

struct ApiContext {
    ResourceOptions resource;
    ListSettings list;
};

// The file `id` names, as this request may address it: 404 notFound when it does not
// exist, the account cannot see it, or it lies in a shared drive and the request lacks
// supportsAllDrives=true.
const FileRecord& addressable_file(const DriveState& state, const std::string& id, const RecordedRequest& request,
                                   const std::string& location = "fileId");

// A new file from create metadata (name, mimeType, parents, modifiedTime, description,
// starred, shortcutDetails), checked against its parent; not yet in the store.
FileRecord new_file_record(const DriveState& state, const nlohmann::ordered_json& metadata,
                           const RecordedRequest& request, const std::string& default_mime);
// Adds `file` to the state with a fresh id (when it has none) and creation order.
const FileRecord& insert_file(DriveState& state, FileRecord file);
// Applies update metadata and addParents/removeParents to `file_id`.
void apply_update(DriveState& state, const std::string& file_id, const nlohmann::ordered_json& metadata,
                  const RecordedRequest& request);
// The File answer for `file`: its resource narrowed to `fields` (default kind,id,name,mimeType).
nlohmann::ordered_json file_answer(const DriveState& state, const FileRecord& file, const std::string& fields,
                                   const ApiContext& context);

namespace files_api {

nlohmann::ordered_json get(DriveStore& store, const ApiContext& context, const RecordedRequest& request,
                           const std::string& id);
nlohmann::ordered_json list(DriveStore& store, const ApiContext& context, const RecordedRequest& request);
nlohmann::ordered_json create(DriveStore& store, const ApiContext& context, const RecordedRequest& request);
nlohmann::ordered_json update(DriveStore& store, const ApiContext& context, const RecordedRequest& request,
                              const std::string& id);
void remove(DriveStore& store, const RecordedRequest& request, const std::string& id);
void empty_trash(DriveStore& store);
nlohmann::ordered_json drives_list(DriveStore& store, const ApiContext& context, const RecordedRequest& request);
nlohmann::ordered_json drives_get(DriveStore& store, const RecordedRequest& request, const std::string& id);

// Parses a JSON request body; an empty body is an empty object. Throws DriveApiError
// (400 parseError) for anything else.
nlohmann::ordered_json body_json(const std::string& body);

}  // namespace files_api
}  // namespace carrowen::fakes
