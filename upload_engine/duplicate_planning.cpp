/*
 * Decides for each local file whether it is skipped, keeps its name or goes under a numbered copy
 * name, by comparing it with the listing of its Drive folder. The listings are fetched first; then
 * the files are handled in order, and names given out are added to the listings in memory, so that
 * later files take them into account. Hashing a local file is put off until a name and size match
 * and Drive offers an MD5 to compare with.
 */
#include "upload_engine/duplicate_planning.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/drive/drive_constants.h"
#include "core/drive/drive_ids.h"
#include "core/transfer/file_verifier.h"
#include "upload_engine/copy_names.h"
#include "upload_engine/upload_errors.h"
#include "base/path_text.h"

namespace carrowen::upload {

namespace drive = core::drive;
namespace fs = std::filesystem;

namespace {

// Drive's JSON carries 64-bit sizes as strings, so "1048576" and the plain number are both
// accepted. A missing or unusable size, such as "12a", counts as 0.
std::int64_t size_of(const Json& item) {
    const auto size = item.find("size");
    if (size == item.end()) return 0;
    if (size->is_number_integer()) return size->get<std::int64_t>();
    if (size->is_string()) {
        const std::string text = size->get<std::string>();
        // Limiting the text to 18 digits keeps std::stoll from throwing: the largest 64-bit value
        // has 19 digits, so any number of 18 digits fits.
        if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
        return std::stoll(text);
    }
    return 0;
}

// Local MD5 values, each file read at most once per planning.
class LocalDigests {
public:
    // The returned reference stays valid while more files are hashed, because std::map does not
    // move its entries. The path alone is the key, so one path must be asked for with the same
    // size throughout a planning.
    const std::string& of(const std::string& path, std::int64_t size) {
        if (const auto hit = cache_.find(path); hit != cache_.end()) return hit->second;
        const fs::path file = path_from_text(path);
        // Opened just to find out whether the file can be read, so that an unreadable one raises
        // UploadFailed before the verifier starts.
        if (!std::ifstream(file, std::ios::binary)) throw UploadFailed("Cannot read " + path);
        core::FileVerifier verifier(file, static_cast<std::uint64_t>(size));
        return cache_.emplace(path, verifier.finish()).first->second;
    }

private:
    std::map<std::string, std::string> cache_;
};

// Same size, and the same MD5 when Drive has any for that size.
bool identical(const std::vector<ListedItem>& items, const std::string& path, std::int64_t size,
               LocalDigests& digests) {
    // Items of another size are ignored, and one matching MD5 among the rest is enough. With items
    // of 10 bytes (MD5 a), 10 bytes (MD5 b) and 20 bytes (MD5 c), a local file of 10 bytes matches
    // if its MD5 is a or b; the third item plays no part.
    std::vector<std::string> md5s;
    bool any = false;
    for (const auto& item : items) {
        if (item.size != size) continue;
        any = true;
        if (item.md5) md5s.push_back(*item.md5);
    }
    if (!any) return false;
    if (md5s.empty()) return true;
    const std::string& local = digests.of(path, size);
    return std::find(md5s.begin(), md5s.end(), local) != md5s.end();
}

// The MD5 an identical match was made by (read from the cache filled by identical()).
std::optional<std::string> matched_md5(const std::vector<ListedItem>& items, const std::string& path, std::int64_t size,
                                       LocalDigests& digests) {
    // Meant to be called after identical() returned true for the same arguments. An item of this
    // size with an MD5 then means the local digest was compared and matched; null means the size
    // alone decided.
    for (const auto& item : items)
        if (item.size == size && item.md5) return digests.of(path, size);
    return std::nullopt;
}

}  // namespace

DriveListing list_drive_files_by_name(drive::DriveClient& client, const EngineLog& log, const std::string& folder_id,
                                      const core::PatientRequest& ask) {
    DriveListing listing;
    std::string token;
    try {
        do {
            // Rebuilt for each page, so a request carries one pageToken at most. The first goes
            // without, and an answer that lacks nextPageToken ends the loop.
            drive::Params params = {{"q", "'" + drive::escape_query(folder_id) + "' in parents and trashed = false"},
                                    {"fields", "nextPageToken, files(name, size, mimeType, md5Checksum)"},
                                    {"pageSize", "1000"}};
            params = drive::with_params(params, drive::ALL_DRIVES_LIST);
            if (!token.empty()) params.emplace_back("pageToken", token);
            const Json page = ask ? ask([&] { return client.files_list(params); }) : client.files_list(params);
            if (const auto files = page.find("files"); files != page.end() && files->is_array()) {
                for (const auto& item : *files) {
                    if (!item.is_object()) continue;
                    if (item.value("mimeType", "") == drive::FOLDER_MIME) continue;
                    std::optional<std::string> md5;
                    if (const auto sum = item.find("md5Checksum"); sum != item.end() && sum->is_string())
                        md5 = sum->get<std::string>();
                    listing[item.value("name", "")].push_back({size_of(item), md5});
                }
            }
            const auto next = page.find("nextPageToken");
            token = next != page.end() && next->is_string() ? next->get<std::string>() : "";
        } while (!token.empty());
    } catch (const std::exception& error) {
        // Catches every standard exception, a fatal one included. Pages read before the failure
        // are dropped as well, and planning goes on as if the folder were empty.
        log.program().warning("Could not list Drive folder " + folder_id + ": " + error.what());
        return {};
    }
    return listing;
}

DuplicatePlan plan_duplicate_uploads(drive::DriveClient& client, const EngineLog& log, std::vector<PlannedFile> files,
                                     const UploadSettings& settings, const core::PatientRequest& ask) {
    DuplicatePlan plan;
    if (!settings.skip_duplicate_files) {
        for (auto& file : files) file.upload_name = path_text(path_from_text(file.path).filename());
        plan.planned = std::move(files);
        return plan;
    }
    // A failed listing is stored as an empty one, so its folder is not asked for again for the
    // next file.
    std::map<std::string, DriveListing> listings;
    for (const auto& file : files)
        if (!listings.contains(file.folder_id))
            listings.emplace(file.folder_id, list_drive_files_by_name(client, log, file.folder_id, ask));

    LocalDigests digests;
    for (auto& file : files) {
        const std::string base = path_text(path_from_text(file.path).filename());
        // A reference, not a copy: what plan_as adds here must be visible to later files bound for
        // the same folder.
        DriveListing& listing = listings[file.folder_id];
        std::error_code error;
        const auto local_size = fs::file_size(path_from_text(file.path), error);
        // With `remember`, the name also enters the listing, so a later file of another size
        // cannot be given it too. Say Drive has report.pdf at 20 bytes, and two local files of
        // that name, 30 and 40 bytes, go to that folder: the first becomes report-1.pdf, the
        // second finds that name taken at 30 bytes and becomes report-2.pdf.
        auto plan_as = [&](const std::string& name, bool remember) {
            file.upload_name = name;
            if (remember) listing[name].push_back({static_cast<std::int64_t>(local_size), std::nullopt});
            plan.planned.push_back(file);
        };
        // Without a size there is nothing to compare, and local_size holds no usable value, so the
        // file is planned under its own name and not remembered.
        if (error) {
            plan_as(base, false);
            continue;
        }
        const auto size = static_cast<std::int64_t>(local_size);
        const auto same = listing.find(base);
        if (same == listing.end()) {
            plan_as(base, true);
            continue;
        }
        if (identical(same->second, file.path, size, digests)) {
            plan.skipped.push_back({file.path, base, size, file.folder_id, matched_md5(same->second, file.path, size, digests)});
            continue;
        }
        log.program().info(base + ": a file with this name but different contents is already on Drive - "
                                  "uploading as a copy");
        bool settled = false;
        // The search ends at the first number that is free or already holds the same content. A
        // copy uploaded by an earlier job is thus found and skipped under its copy name, instead
        // of gaining another copy.
        for (int n = 1; n <= MAX_COPY_NUMBER && !settled; ++n) {
            const std::string candidate = copy_name(base, n);
            const auto taken = listing.find(candidate);
            if (taken == listing.end()) {
                plan_as(candidate, true);
                settled = true;
            } else if (identical(taken->second, file.path, size, digests)) {
                plan.skipped.push_back(
                    {file.path, candidate, size, file.folder_id, matched_md5(taken->second, file.path, size, digests)});
                settled = true;
            }
        }
        // Reached when every number up to MAX_COPY_NUMBER is taken by different content. The base
        // name is in the listing already, so it is not added again.
        if (!settled) {
            log.log("Could not resolve duplicate name for " + base + "; uploading as-is", "warning");
            plan_as(base, false);
        }
    }
    return plan;
}

}  // namespace carrowen::upload
