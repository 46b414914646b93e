/*
 * Opens one file's resumable session, asks how much of the file it holds, and sends the rest chunk
 * by chunk. upload_chunks keeps the offset, and Google's answers, not the bytes handed out, decide
 * where the next chunk starts. When a chunk breaks, held_after_failure waits and repeats
 * query_upload_offset until it learns an offset; resume_point asks once at first and then enters
 * the same loop. HTTP refusals go through decide_drive_error, which picks the upload error to
 * raise or allows another try.
 */
#include "upload_engine/chunk_sender.h"

#include <algorithm>
#include <cstdio>
#include <variant>

#include "base/clock.h"
#include "core/drive/drive_error_decision.h"
#include "core/drive/retry_policy.h"
#include "core/http/http_client.h"
#include "core/transfer/response_summary.h"
#include "core/transfer/transfer_text.h"
#include "upload_engine/chunk_reader.h"
#include "upload_engine/chunk_size.h"
#include "upload_engine/upload_engine.h"
#include "upload_engine/upload_errors.h"

namespace carrowen::upload {

namespace drive = core::drive;
namespace http = core::http;

namespace {

// Gives an empty text, not an error, when the id is missing or not a string. An optional built
// from the result is therefore set even then: a test for a value means "the file is complete", not
// "its id is known".
std::string file_id_of(const Json& file) {
    const auto id = file.is_object() ? file.find("id") : file.end();
    return id != file.end() && id->is_string() ? id->get<std::string>() : std::string();
}

// Shallow: a key of `file` replaces the same key of `into`, nested objects included, and other
// keys stay. {"id":"a","size":1} merged with {"size":2} gives {"id":"a","size":2}. An `into` that
// is no object is emptied first; a `file` that is none adds nothing.
void merge(Json& into, const Json& file) {
    if (!into.is_object()) into = Json::object();
    if (file.is_object())
        for (const auto& [key, value] : file.items()) into[key] = value;
}

// A limit raises DriveRateLimitError, after logging "<what> rate limited: ...".
void raise_if_limited(const EngineLog& log, const drive::DriveErrorDecision& decision,
                      const drive::DriveHttpError& refused, const std::string& what) {
    // Other decisions pass through without effect, so callers run this and raise_if_fatal in turn
    // and then handle what is left.
    const auto* limit = std::get_if<drive::WaitOutLimit>(&decision);
    if (!limit) return;
    log.program().warning(what + (limit->daily ? " daily-limited: " : " rate limited: ") +
                          core::error_summary(refused));
    throw DriveRateLimitError(limit->retry_after_sec, limit->daily);
}

// A refusal that no file can pass raises FatalTransferError, after logging it.
void raise_if_fatal(const EngineLog& log, const drive::DriveErrorDecision& decision,
                    const drive::DriveHttpError& refused, const std::string& what) {
    const auto* fatal = std::get_if<drive::Fatal>(&decision);
    if (!fatal) return;
    log.program().error(what + " refused: " + core::error_summary(refused, 1000));
    throw FatalTransferError(fatal->title, fatal->message);
}

// At most 300 bytes of the body are kept, so a long error page does not flood the message. Status
// 400 with body "bad" and label "a.txt" gives "Upload failed: 400 - bad (a.txt)".
std::string failed_text(long status, const std::string& body, const std::string& label) {
    return "Upload failed: " + std::to_string(status) + " - " + body.substr(0, 300) + " (" + label + ")";
}

}  // namespace

// Both are held as references and must outlive the sender.
ChunkSender::ChunkSender(UploadEngine& engine, ResumableUploads& uploads) : engine_(engine), uploads_(uploads) {}

// One attempt only: cancellation and HTTP refusals are translated, while a TransportError goes to
// the caller as it is.
std::string ChunkSender::create_resumable_upload_session(const SessionRequest& request) {
    const EngineLog& log = engine_.engine_log();
    const double began = clock::now();
    try {
        std::string location = uploads_.create_session(request, engine_.stop_token());
        log.program().debug("Upload session for '" + request.name + "' (" +
                            core::format_bytes(static_cast<double>(request.size)) + ", " + request.mime_type +
                            ") created in " + core::fixed_text(clock::now() - began, 2) + "s");
        return location;
    } catch (const http::RequestCancelled&) {
        throw UploadCancelled();
    } catch (const drive::DriveHttpError& refused) {
        const std::string what = "Resumable session for \"" + request.name + "\"";
        const auto decision = drive::decide_drive_error(refused, {drive::DriveRequest::Session, "parent " + request.folder_id});
        // These two throw for limits and fatal refusals. What gets past them, including a decision
        // to retry, is logged and becomes an HttpStatusFailure, so trying again is up to the
        // caller.
        raise_if_limited(log, decision, refused, what);
        raise_if_fatal(log, decision, refused, what);
        log.program().error("Resumable session failed for \"" + request.name + "\" (" +
                            std::to_string(request.size) + " bytes) -> parent " + request.folder_id + ": " +
                            core::error_summary(refused, 2000));
        throw HttpStatusFailure(refused.status(), "HTTP " + std::to_string(refused.status()) +
                                                      " while opening the upload session");
    }
}

UploadOffset ChunkSender::query_upload_offset(const std::string& session_url, std::int64_t file_size) {
    const core::TransferLog& log = engine_.engine_log().program();
    const std::string of = " of " + std::to_string(file_size);
    try {
        const drive::UploadProgress where = uploads_.query_status(session_url, file_size, engine_.stop_token());
        // The end of a byte range is inclusive: a next_offset of 1048576 is shown as
        // "bytes=0-1048575". With nothing stored there is no last byte, so the text stays empty.
        const std::string held = where.complete || where.next_offset == 0
                                     ? std::string()
                                     : "bytes=0-" + std::to_string(where.next_offset - 1);
        log.info("Upload status check: HTTP " + std::to_string(where.status) + ", Google has " + held + of);
        // A set file_id is the sign of a finished file that upload_chunks looks for; the offset
        // alone does not say so.
        if (where.complete) return {file_size, file_id_of(where.file)};
        return {static_cast<std::int64_t>(where.next_offset), std::nullopt};
    } catch (const http::RequestCancelled&) {
        throw UploadCancelled();
    } catch (const drive::DriveHttpError& refused) {
        log.info("Upload status check: HTTP " + std::to_string(refused.status()) + ", Google has " + of);
        // Only a decision to restart ends the session. Every other refusal becomes Transient and
        // keeps its status, from which the callers tell server trouble from the rest.
        if (std::holds_alternative<drive::RestartSession>(drive::decide_drive_error(refused, {drive::DriveRequest::StatusCheck, {}})))
            throw SessionExpired();
        throw Transient(refused.status(), "HTTP " + std::to_string(refused.status()) + " while checking upload status");
    }
}

// `failures` belongs to the caller, so several broken chunks in a row share one retry budget until
// upload_chunks sets it back to 0. The loop ends with an offset, with null on cancel, or with an
// exception; a SessionExpired from the status check is not caught here and reaches the caller.
std::optional<UploadOffset> ChunkSender::held_after_failure(const std::string& session_url, std::int64_t file_size,
                                                           const std::string& label, const std::string& error,
                                                           int& failures, bool network) {
    // Wait, ask Google what it holds, go on from there. When the status check fails as
    // well, the next wait ends in another check: nothing is sent on a guess. A network
    // that is gone is waited out by the whole job, and that wait counts as no failure.
    int unreachable = 0;  // status checks in a row that got no answer while Drive answered
    // Set by a status check that got no answer, and judged only after the next wait_for_network,
    // which tells whether the network was at fault. The failure that led here does not count
    // towards the limit.
    bool unanswered = false;
    for (;;) {
        // Without network trouble, for example when the local file ended early, the wait is
        // skipped and the counted backoff follows directly.
        const core::NetworkState reach =
            network ? engine_.job().wait_for_network() : core::NetworkState::Reachable;
        if (reach == core::NetworkState::Stopped) return std::nullopt;
        // The increment comes last so that it runs only for an unanswered check with the network
        // reachable. With a limit of 3, three such checks raise SessionExpired before a fourth is
        // sent, provided the retries last that long.
        if (reach == core::NetworkState::Reachable && unanswered && ++unreachable >= SESSION_UNREACHABLE_LIMIT)
            throw SessionExpired("Upload session no longer answers while Google Drive does");
        // In a state that is neither Stopped nor Reachable this block is skipped, and the status
        // check follows without any backoff.
        if (reach == core::NetworkState::Reachable) {
            ++failures;
            // The comparison is strict: failure number CHUNK_MAX_RETRIES still gets its wait and
            // its status check, and the one after it throws.
            if (failures > CHUNK_MAX_RETRIES) throw UploadFailed("Upload kept failing (" + error + ") (" + label + ")");
            const double delay = drive::backoff_delay_seconds(drive::CHUNK_BACKOFF, failures);
            engine_.log("Connection problem on " + label + " (" + error + "), resuming in " +
                            std::to_string(static_cast<int>(delay)) + "s...",
                        "warning");
            if (!engine_.sleep_with_cancel_check(delay)) return std::nullopt;
        }
        try {
            return query_upload_offset(session_url, file_size);
        } catch (const UploadCancelled&) {
            return std::nullopt;
        } catch (const http::TransportError& failure) {
            engine_.engine_log().program().warning(label + ": upload status check failed (" + failure.what() +
                                                   "), will retry");
            // Makes the next pass go through wait_for_network, even if the first failure had
            // nothing to do with the network.
            network = true;
            unanswered = true;
        } catch (const Transient& failure) {
            engine_.engine_log().program().warning(label + ": upload status check failed (" + failure.what() +
                                                   "), will retry");
            // A refusal is still an answer, so the run of unanswered checks ends here. Only server
            // trouble sends the next pass through wait_for_network.
            network = drive::is_server_trouble(failure.status);
            unanswered = false;
            unreachable = 0;
        }
    }
}

UploadOffset ChunkSender::resume_point(const std::string& session_url, std::int64_t file_size,
                                       const std::string& label) {
    std::string error;
    bool network = false;
    try {
        // Asked at once, without a wait. Only a TransportError or Transient leads on to the retry
        // loop; SessionExpired and UploadCancelled leave from here.
        return query_upload_offset(session_url, file_size);
    } catch (const http::TransportError& failure) {
        error = failure.what();
        network = true;
    } catch (const Transient& failure) {
        error = "HTTP " + std::to_string(failure.status);
        network = drive::is_server_trouble(failure.status);
    }
    // A saved session that does not answer now is asked again, as after a failed chunk.
    int failures = 0;
    const std::optional<UploadOffset> held =
        held_after_failure(session_url, file_size, label, error, failures, network);
    // The loop reports a cancel as null, but an UploadOffset has no empty value, so it becomes an
    // exception again.
    if (!held) throw UploadCancelled();
    return *held;
}

// Each pass sends one chunk and ends in one of three ways: the file is complete, Google names the
// next offset, or a failure falls out of the try into the recovery code at the bottom, which takes
// the offset from Google. Limits, fatal refusals and dead sessions leave as exceptions, a cancel
// as null.
std::optional<std::string> ChunkSender::upload_chunks(const std::string& session_url, const std::string& file_path,
                                                      std::int64_t file_size, const std::string& progress_key,
                                                      const UploadSettings& settings, const std::string& label,
                                                      std::int64_t start_offset, core::VerifierThread* verifier,
                                                      Json& result_meta) {
    const EngineLog& log = engine_.engine_log();

    // The loop below would never run for 0 bytes, so an empty file is finished by one request
    // without a body. It is not repeated: a TransportError goes straight to the caller.
    if (file_size == 0) {
        struct Empty : ChunkBody {
            std::size_t read(std::span<char>) override { return 0; }
        } empty;
        try {
            const drive::UploadProgress answer = uploads_.send_chunk(session_url, {0, 0, 0}, empty, engine_.stop_token());
            if (!answer.complete) throw UploadFailed(failed_text(answer.status, {}, label));
            merge(result_meta, answer.file);
            return file_id_of(answer.file);
        } catch (const http::RequestCancelled&) {
            return std::nullopt;
        } catch (const drive::DriveHttpError& refused) {
            throw UploadFailed(failed_text(refused.status(), refused.body(), label));
        }
    }

    const std::int64_t chunk_size = chunk_size_for(file_size, settings);
    const std::int64_t chunks = chunk_count(file_size, chunk_size);
    std::int64_t offset = start_offset;
    if (start_offset > 0) engine_.set_file_progress(progress_key, start_offset, true);
    int failures = 0;

    while (offset < file_size) {
        if (!engine_.wait_if_paused()) return std::nullopt;
        // The last chunk is cut to what remains: 10 MiB in chunks of 4 MiB go out as 4, 4 and 2.
        const std::int64_t length = std::min(chunk_size, file_size - offset);
        // The number comes from the offset by whole division, so it can repeat after a partly
        // stored chunk: with 4 MiB chunks, offsets 4 MiB and 5 MiB are both chunk 2.
        const std::string chunk_label = label + ": chunk " + std::to_string(offset / chunk_size + 1) + "/" +
                                        std::to_string(chunks) + " (" +
                                        core::format_bytes(static_cast<double>(length)) + " at " +
                                        std::to_string(offset) + ")";
        const double began = clock::now();
        // Taken before the request, so that a different count afterwards shows that a pause fell
        // within it. ChunkReader::read blocks while the job is paused, and a connection left
        // silent that long may be dropped.
        const std::uint64_t pauses_before = engine_.job().pause_count();
        std::string error;
        bool network = false;  // the chunk got no answer at all, or a 5xx
        bool broken_by_pause = false;
        try {
            drive::UploadProgress answer;
            {
                // Every attempt opens the file anew at `offset`, so no read position is carried
                // over from a broken chunk. The inner block closes the file before the answer is
                // handled.
                ChunkReader reader(engine_, file_path, offset, length, progress_key, verifier);
                answer = uploads_.send_chunk(session_url, {offset, length, file_size}, reader, engine_.stop_token());
            }
            const double seconds = clock::now() - began;
            if (answer.complete) {
                log.program().info(chunk_label + " -> HTTP " + std::to_string(answer.status) + " in " +
                                   core::fixed_text(seconds, 1) + "s (" + core::mbps_text(static_cast<double>(length), seconds) +
                                   "), file complete");
                engine_.set_file_progress(progress_key, file_size);
                merge(result_meta, answer.file);
                return file_id_of(answer.file);
            }
            // Google may keep less than was sent. If 8 MiB are sent from offset 0 and next_offset
            // is 5 MiB, the next chunk starts at 5 MiB.
            const std::int64_t expected = offset + length;
            offset = static_cast<std::int64_t>(answer.next_offset);
            log.program().info(chunk_label + " -> HTTP 308 in " + core::fixed_text(seconds, 1) + "s (" +
                               core::mbps_text(static_cast<double>(length), seconds) + "), Google has " +
                               std::to_string(offset));
            if (offset != expected)
                log.program().warning(chunk_label + ": Google stored up to " + std::to_string(offset) + ", expected " +
                                      std::to_string(expected) + " - resending the rest");
            // The reader has already reported the bytes it handed out; this puts the progress back
            // to what is really stored.
            engine_.set_file_progress(progress_key, offset);
            // An accepted chunk gives the next one the full retry budget. The `continue` keeps the
            // good case out of the recovery code below the try.
            failures = 0;
            continue;
        } catch (const http::RequestCancelled&) {
            log.program().info(chunk_label + " stopped: cancelled");
            return std::nullopt;
        } catch (const drive::DriveHttpError& refused) {
            const auto decision = drive::decide_drive_error(refused, {drive::DriveRequest::Chunk, {}});
            raise_if_limited(log, decision, refused, chunk_label);
            raise_if_fatal(log, decision, refused, chunk_label);
            // Only Retry goes on to the recovery code. The other decisions left at this point
            // would meet the same refusal again, so they throw.
            if (!std::holds_alternative<drive::Retry>(decision)) {
                log.program().error(chunk_label + " rejected: " + core::error_summary(refused, 1000));
                if (std::holds_alternative<drive::RestartSession>(decision)) throw SessionExpired();
                if (std::holds_alternative<drive::GiveUp>(decision))
                    throw FileRefused(failed_text(refused.status(), refused.body(), label));
                // A refused token: the session still holds what Google stored.
                throw UploadFailed(failed_text(refused.status(), refused.body(), label));
            }
            log.program().warning(chunk_label + " server error after " + core::fixed_text(clock::now() - began, 1) +
                                  "s: " + core::error_summary(refused));
            error = "HTTP " + std::to_string(refused.status());
            network = drive::is_server_trouble(refused.status());
        } catch (const UploadCancelled&) {
            // ChunkReader::read raises this when it finds the job cancelled; RequestCancelled
            // comes from the request itself. Both end in null.
            log.program().info(chunk_label + " stopped: cancelled");
            return std::nullopt;
        } catch (const http::TransportError& failure) {
            // Without a pause in between, the same error is an ordinary failure, which is counted
            // and waited out.
            broken_by_pause = engine_.job().pause_count() != pauses_before;
            if (broken_by_pause)
                log.program().info(chunk_label + " broke off while the upload was paused (" + failure.what() +
                                   "); going on where Google holds it");
            else
                log.program().warning(chunk_label + " failed after " + core::fixed_text(clock::now() - began, 1) +
                                      "s: " + failure.kind() + ": " + failure.what());
            error = failure.what();
            network = true;
        } catch (const LocalFileEnded& failure) {
            log.program().warning(chunk_label + " failed after " + core::fixed_text(clock::now() - began, 1) +
                                  "s: " + failure.kind() + ": " + failure.what());
            // `network` stays false because the connection is not to blame. The failure still
            // counts, so a file that stays too short ends in UploadFailed once the retries run
            // out.
            error = failure.what();
        }

        std::optional<UploadOffset> held;
        if (broken_by_pause) {
            // Not a failure: nothing counted, nothing told to the page as a problem.
            try {
                // resume_point counts from its own zero and leaves `failures` alone. The swallowed
                // cancel leaves `held` empty, which the check below turns into null; a
                // SessionExpired still goes to the caller.
                held = resume_point(session_url, file_size, label);
            } catch (const UploadCancelled&) {
            }
        } else {
            held = held_after_failure(session_url, file_size, label, error, failures, network);
        }
        if (!held) return std::nullopt;
        const UploadOffset where = *held;
        // Bytes that reached Google before the chunk broke are progress: the count starts afresh.
        if (where.offset > offset) failures = 0;
        log.program().info(label + ": resuming at " + std::to_string(where.offset) + " of " +
                           std::to_string(file_size) + " (attempt " + std::to_string(failures + 1) + ")");
        // The last chunk can arrive whole while its answer gets lost. The status check then
        // reports the finished file, and sending anything more would be wrong.
        if (where.file_id) {
            engine_.set_file_progress(progress_key, file_size);
            return where.file_id;
        }
        // This may lie past the start of the broken chunk: if it began at 8 MiB and Google holds
        // 10 MiB, only the bytes from 10 MiB on are sent.
        offset = where.offset;
        engine_.set_file_progress(progress_key, offset);
    }
    // Reached when the offset has come to file_size without an answer marked complete, or when
    // start_offset was there from the beginning.
    return std::nullopt;
}

}  // namespace carrowen::upload
