#pragma once
// One file's resumable session: opening it, asking Google how much it holds, and sending
// the file's bytes chunk by chunk, streamed from disk, with the chunk retry loop.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/drive/retry_policy.h"
#include "core/transfer/verifier_thread.h"
#include "upload_engine/ports.h"
#include "upload_engine/upload_settings.h"

namespace carrowen::upload {

class UploadEngine;

inline constexpr int CHUNK_MAX_RETRIES = core::drive::CHUNK_BACKOFF.retries;
// A session whose address is refused or reset this many times in a row while Drive's API
// answers is dead (a saved address that no longer leads anywhere): its file starts again
// on a new session instead of failing on the old one for ever.
inline constexpr int SESSION_UNREACHABLE_LIMIT = 3;
inline constexpr std::int64_t SEND_BLOCK_BYTES = 1'048'576;
inline constexpr std::int64_t PROGRESS_FLUSH_BYTES = 1'048'576;

struct UploadOffset {
    std::int64_t offset = 0;
    std::optional<std::string> file_id;  // set once Google made the file
};

class ChunkSender {
public:
    ChunkSender(UploadEngine& engine, ResumableUploads& uploads);

    // The session URL. Raises DriveRateLimitError, FatalTransferError, HttpStatusFailure
    // or the HTTP layer's TransportError.
    std::string create_resumable_upload_session(const SessionRequest& request);

    // Raises SessionExpired (404, 410), Transient (other statuses) or TransportError.
    UploadOffset query_upload_offset(const std::string& session_url, std::int64_t file_size);
    // Where a saved session stands: asked again with the chunk backoff while it does not
    // answer. Raises SessionExpired, UploadCancelled, or UploadFailed once the retries ran out.
    UploadOffset resume_point(const std::string& session_url, std::int64_t file_size, const std::string& label);

    // The new file's id; null when the job was cancelled or the answers ended without one.
    // `result_meta` receives Google's final answer. Bytes pass through `verifier` (when
    // given) once each, however often a chunk is sent.
    std::optional<std::string> upload_chunks(const std::string& session_url, const std::string& file_path,
                                             std::int64_t file_size, const std::string& progress_key,
                                             const UploadSettings& settings, const std::string& label,
                                             std::int64_t start_offset, core::VerifierThread* verifier,
                                             Json& result_meta);

private:
    // After a failure: waits, then asks Google what it holds; null when cancelled.
    // `network`: the failure got no answer at all, or a 5xx: the network or Drive itself
    // may be down, which the whole job waits out. Raises SessionExpired when the session's
    // address stays out of reach while Drive answers (SESSION_UNREACHABLE_LIMIT).
    std::optional<UploadOffset> held_after_failure(const std::string& session_url, std::int64_t file_size,
                                                   const std::string& label, const std::string& error,
                                                   int& failures, bool network);

    UploadEngine& engine_;
    ResumableUploads& uploads_;
};

}  // namespace carrowen::upload
