#pragma once
// A Drive item turned into the list of files to fetch, each with its final local path.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/drive/drive_client.h"
#include "core/transfer/patient_request.h"
#include "download_engine/download_settings.h"

namespace carrowen::download {

using Json = nlohmann::ordered_json;

// modifiedTime: the downloaded file keeps Drive's date.
inline constexpr const char* META_FIELDS =
    "id, name, mimeType, size, md5Checksum, modifiedTime, shortcutDetails(targetId, targetMimeType)";
inline constexpr const char* LIST_FIELDS =
    "nextPageToken, files(id, name, mimeType, size, md5Checksum, modifiedTime, shortcutDetails(targetId, targetMimeType))";

struct ExportFormat {
    std::string mime_type;
    std::string extension;
};

// The export of a Workspace type, or none when it cannot be downloaded.
std::optional<ExportFormat> export_format_for(const std::string& workspace_mime);

struct PlanEntry {
    std::string id;
    std::string name;
    std::int64_t size = 0;
    std::optional<std::string> md5;
    std::filesystem::path path;
    std::optional<ExportFormat> export_format;
    std::optional<bool> verified;
    std::optional<std::string> local_md5;  // of the bytes that arrived, when verified
    std::string modified_time;  // Drive's, RFC 3339; empty when Drive sent none
};

// A file left as it is on this computer, and why.
struct KeptFile {
    PlanEntry entry;
    std::string reason;
};

struct Plan {
    std::vector<PlanEntry> entries;
    std::vector<PlanEntry> mismatched;
    std::int64_t skipped = 0;
    std::int64_t workspace_skipped = 0;
    // Of `skipped`, the files already on disk (the rest could not be fetched at all).
    std::int64_t present = 0;
    std::vector<KeptFile> kept;  // those files
    std::set<std::string> planned;
    std::filesystem::path root;
};

// Drive's size text as a number; absent, empty or not a number gives 0.
std::int64_t size_of(const Json& item);

// Sends one Drive request of a scan and gives its answer: a job's scan tries passing
// troubles again and waits out a network that is gone. Unset: the request once.
using PlanRequest = core::PatientRequest;

// The item's metadata, shortcuts followed to their target.
Json get_meta(core::drive::DriveClient& drive, const std::string& file_id, const PlanRequest& ask = {});

// Scans `meta` into a plan. A real run creates the folders as it goes (a folder that cannot
// be made is left to the files under it, which then fail on their own) and ends the scan
// when `cancelled` answers true; otherwise nothing is written. A shortcut whose target
// Drive refuses or does not know (403, 404) is skipped.
Plan build_plan(core::drive::DriveClient& drive, const Json& meta, const std::filesystem::path& dest_folder,
                const DownloadSettings& settings, bool real_run, const std::function<bool()>& cancelled = {},
                const PlanRequest& ask = {});

void add_file(Plan& plan, const Json& item, std::filesystem::path local_path, const DownloadSettings& settings);

}  // namespace carrowen::download
