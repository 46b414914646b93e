#pragma once
// Drive's resumable upload protocol. A session opens with
//   POST /upload/drive/v3/files?uploadType=resumable          (a new file)
//   PATCH|PUT /upload/drive/v3/files/{id}?uploadType=resumable (new content of a file)
// and answers 200 with the session address in Location (its scheme the one the client
// used, as a TLS front end reports it). Data then comes with PUT (or
// POST) to that address, in chunks with Content-Range, as one request without it, or as
// status queries ("bytes */T", "bytes */*"); unfinished sessions answer 308 with
// Range: bytes=0-N (no Range while nothing is stored), the last byte answers 200 with the
// File resource narrowed by the initiation's `fields`.
//
// Bytes go straight from the connection to a file under the store's uploads/ folder, and
// their MD5 is computed on the way. Non-final chunks keep only whole 256 KiB blocks
// (as Google's upload servers do), so the reported Range may be shorter than what was
// sent. Sessions past their lifetime are dropped, with their bytes, when the next one
// opens.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>

#include "tests/fakes/content_digest.h"
#include "tests/fakes/content_range.h"
#include "tests/fakes/drive_faults.h"
#include "tests/fakes/drive_store.h"
#include "tests/fakes/files_api.h"
#include "tests/fakes/request_body.h"

namespace carrowen::fakes {

inline constexpr std::uint64_t UPLOAD_BLOCK = 256 * 1024;

struct UploadSettings {
    int expired_status = 404;                    // 410 is the other answer seen for gone sessions
    double lifetime_seconds = 7 * 24 * 3600.0;   // on the clock
    bool round_down_chunks = true;               // keep only whole 256 KiB blocks of non-final chunks
    bool strict_chunk_multiple = false;          // refuse such chunks with 400 instead
    bool echo_params_in_location = true;         // fields / supportsAllDrives in the session address
    bool refuse_data_after_completion = false;   // data sent to a finished session: 400 (else 200 + file)
    std::optional<std::uint64_t> storage_limit{};
    std::uint64_t storage_usage = 0;
};

struct UploadSessionInfo {
    std::string id;
    std::string target_file_id;
    std::uint64_t stored = 0;
    std::optional<std::uint64_t> declared_total;
    std::string finished_file_id;
};

class UploadService {
public:
    explicit UploadService(DriveStore& store) : store_(store) {}

    void open(const UploadSettings& settings, const RecordedRequest& request,
              const std::string& target_file_id, httplib::Response& res);
    // uploadType=multipart (files.create, or files.update of `target_file_id`): metadata and
    // media in one request, answered with the file as the last byte of a session is.
    void multipart(const ApiContext& context, const UploadSettings& settings, const RecordedRequest& request,
                   const std::string& target_file_id, httplib::Response& res);
    void receive(const ApiContext& context, const UploadSettings& settings, const RecordedRequest& request,
                 RequestBody& body, const DriveFault* fault, httplib::Response& res);

    // Every open session expires now.
    void expire_all();
    std::vector<UploadSessionInfo> sessions() const;

private:
    // What lives only in memory beside a session: the running MD5 of its stored bytes.
    struct Progress {
        bool busy = false;
        Md5 md5;
        std::uint64_t hashed = 0;
    };
    class Claim;

    std::shared_ptr<Progress> claim(const std::string& upload_id);
    // Removes the bytes and in-memory state of sessions whose records were dropped.
    void forget(const std::vector<std::string>& upload_ids);
    void release(const std::string& upload_id, bool finished);
    void finish(const ApiContext& context, const UploadSettings& settings, const UploadRecord& session,
                Progress& progress, const DriveFault* fault, httplib::Response& res);
    void answer_incomplete(const RecordedRequest& request, const std::string& upload_id, std::uint64_t stored,
                           httplib::Response& res) const;

    DriveStore& store_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Progress>> progress_;
};

}  // namespace carrowen::fakes
