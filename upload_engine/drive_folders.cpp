/*
 * Resolves a folder name under a Drive parent to a folder id, by lookup first and by creation when
 * the lookup finds nothing. create_or_get_folder answers from the cache if it can; otherwise it
 * runs lookup and creation as one callable, through `ask` when there is one, and caches the
 * resulting id. HTTP errors are sorted inside that callable, so `ask` already sees a fatal refusal
 * as FatalTransferError.
 */
#include "upload_engine/drive_folders.h"

#include <variant>

#include "app_logger/scrubbing.h"
#include "core/drive/drive_constants.h"
#include "core/drive/drive_ids.h"
#include "core/drive/drive_error_decision.h"
#include "upload_engine/upload_errors.h"

namespace carrowen::upload {

namespace drive = core::drive;

namespace {

// A refusal that no folder can take ends the job; anything else is the call's own failure.
[[noreturn]] void raise_classified(const drive::DriveHttpError& error, const std::string& context) {
    const auto decision = drive::decide_drive_error(error, {drive::DriveRequest::Folder, context});
    if (const auto* fatal = std::get_if<drive::Fatal>(&decision)) throw FatalTransferError(fatal->title, fatal->message);
    throw error;
}

// One lookup, and a creation when nothing is found.
std::string find_or_make_folder(drive::DriveClient& client, const EngineLog& log, const std::string& folder_name,
                                const std::string& parent_id) {
    // Name and parent id stand inside single quotes in the query, so both are escaped; an
    // apostrophe in a folder name would otherwise end the string early. The trashed condition
    // keeps a deleted folder from being reused.
    const std::string q = "name = '" + drive::escape_query(folder_name) + "' and mimeType = '" +
                          std::string(drive::FOLDER_MIME) + "' and '" + drive::escape_query(parent_id) +
                          "' in parents and trashed = false";
    Json found;
    try {
        found = client.files_list(
            drive::with_params({{"q", q}, {"fields", "files(id)"}, {"pageSize", "10"}}, drive::ALL_DRIVES_LIST));
    } catch (const drive::DriveHttpError& error) {
        raise_classified(error, "looking for '" + folder_name + "'");
    }

    std::string id;
    const auto files = found.find("files");
    // Drive allows several folders with one name in the same parent. Up to 10 are asked for, but
    // just the first is used; the others serve the count in the log line, which therefore cannot
    // exceed 10.
    if (files != found.end() && files->is_array() && !files->empty() && (*files)[0].contains("id")) {
        id = (*files)[0]["id"].get<std::string>();
        // Registered as sensitive before the line that contains it is written, so this has to stay
        // ahead of the logging.
        app_logger::sensitive({id});
        std::string line = "Using existing Drive folder '" + folder_name + "' (" + id + ") in " + parent_id;
        if (files->size() > 1)
            line += " - " + std::to_string(files->size()) + " folders share this name, using the first";
        log.program().debug(line);
    } else {
        Json created;
        try {
            created = client.files_create(
                {{"name", folder_name}, {"parents", Json::array({parent_id})}, {"mimeType", drive::FOLDER_MIME}},
                drive::with_params({{"fields", "id"}}, drive::ALL_DRIVES));
        } catch (const drive::DriveHttpError& error) {
            raise_classified(error, "creating folder '" + folder_name + "'");
        }
        // An id is needed as the cache value and as the parent of the next level, so an answer
        // without one counts as a failure even though the request succeeded.
        if (!created.contains("id") || !created["id"].is_string())
            throw drive::DriveResponseError("Drive created folder '" + folder_name + "' without an id");
        id = created["id"].get<std::string>();
        app_logger::sensitive({id});
        log.program().info("Created Drive folder '" + folder_name + "' (" + id + ") in " + parent_id);
    }
    return id;
}

}  // namespace

std::string create_or_get_folder(drive::DriveClient& client, const EngineLog& log, const std::string& folder_name,
                                 const std::string& parent_id, FolderCache& cache, const core::PatientRequest& ask) {
    app_logger::sensitive({folder_name, parent_id});
    const auto key = std::make_pair(parent_id, folder_name);
    if (const auto hit = cache.find(key); hit != cache.end()) return hit->second;
    // The id travels inside a Json object because that is what `ask` hands back: "abc" passes
    // through as {"id": "abc"}, and an answer lacking the id can be told apart below.
    const auto find_or_make = [&] { return Json{{"id", find_or_make_folder(client, log, folder_name, parent_id)}}; };
    const Json answer = ask ? ask(find_or_make) : find_or_make();
    const auto found = answer.find("id");
    // Returns before the cache is filled, so the empty id is not remembered for this folder.
    if (found == answer.end() || !found->is_string()) return {};  // the job stopped meanwhile
    const std::string id = found->get<std::string>();
    cache.emplace(key, id);
    return id;
}

}  // namespace carrowen::upload
