/*
 * Sends one file to Drive over a resumable session: a session URL is opened, the file goes out in
 * chunks, and each answer decides the next offset. A 308 moves the offset to what Google reports,
 * and a 200 or 201 ends the upload with the file's id. A lost connection, a transient status or a
 * local file that ends early leads to a wait and a status query before more bytes are sent. Limits
 * and refusals leave as exceptions, while cancellation during the chunks comes back as null.
 */
#include "upload_engine/chunk_sender.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/clock.h"
#include "core/http/http_client.h"
#include "core/transfer/response_summary.h"
#include "core/transfer/transfer_text.h"
#include "upload_engine/chunk_reader.h"
#include "upload_engine/chunk_size.h"
#include "upload_engine/drive_error_classification.h"
#include "upload_engine/upload_engine.h"
#include "upload_engine/upload_errors.h"

namespace carrowen::upload {

namespace http = core::http;

namespace {

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string body_start(const http::HttpResponse& response, std::size_t chars) {
    return response.body.substr(0, chars);
}

// Gives an empty string when the id is missing or not a string; find returns end for JSON that is
// no object, so that case ends the same way.
std::string file_id_of(const Json& body) {
    const auto id = body.find("id");
    return id != body.end() && id->is_string() ? id->get<std::string>() : std::string();
}

// Keys of body overwrite those in into and the others stay. A body that is no object adds nothing,
// yet into is an object afterwards.
void merge(Json& into, const Json& body) {
    if (!into.is_object()) into = Json::object();
    if (body.is_object())
        for (const auto& [key, value] : body.items()) into[key] = value;
}

// A limit answer raises DriveRateLimitError, after logging "<what> rate limited: ...".
void raise_if_limited(const EngineLog& log, const http::HttpResponse& response, const ErrorDetails& details,
                      const std::string& what) {
    // The daily test uses only reasons and message, so it can match under any status. The thrown
    // error carries its result next to the Retry-After seconds, which may be null.
    const bool daily = is_daily_limit(details.reasons, details.message);
    if (!daily && !is_drive_rate_limit_response(response)) return;
    log.program().warning(what + (daily ? " daily-limited: " : " rate limited: ") +
                          core::response_summary(&response));
    throw DriveRateLimitError(parse_retry_after_seconds(response), daily);
}

}  // namespace

// A 429 is not listed because raise_if_limited has already thrown for it when upload_chunks gets
// to this test.
bool is_transient_status(long status) {
    return status == 408 || status == 500 || status == 502 || status == 503 || status == 504;
}

// Range names the last byte held, inclusive, so the next one to send is one higher:
// "bytes=0-524287" gives 524288.
std::int64_t offset_from_308(const http::HttpResponse& response) {
    const auto range = response.header("Range");
    if (!range) return 0;
    const auto hyphen = range->rfind('-');
    if (hyphen == std::string::npos) return 0;
    try {
        // stoll throws on text that doesn't start with a number and on one beyond 64 bits; both
        // end in the catch.
        return std::stoll(range->substr(hyphen + 1)) + 1;
    } catch (const std::exception&) {
        return 0;  // Google holds nothing we can name: start over rather than guess
    }
}

ChunkSender::ChunkSender(UploadEngine& engine, ResumableUploads& uploads) : engine_(engine), uploads_(uploads) {}

std::string ChunkSender::create_resumable_upload_session(const SessionRequest& request) {
    const EngineLog& log = engine_.engine_log();
    const double began = clock::now();
    const http::HttpResponse response = uploads_.create_session(request, engine_.stop_token());
    if (response.cancelled) throw UploadCancelled();
    // The lower bound keeps a response with status 0 out of the success branch.
    if (response.status > 0 && response.status < 400) {
        const auto location = response.header("Location");
        // Location is the session URL that every later request needs, so a success status without
        // it still counts as a failure.
        if (!location || location->empty()) throw UploadFailed("Drive opened no upload session (no Location)");
        log.program().debug("Upload session for '" + request.name + "' (" +
                            core::format_bytes(static_cast<double>(request.size)) + ", " + request.mime_type +
                            ") created in " + fixed(clock::now() - began, 2) + "s, X-GUploader-UploadID=" +
                            response.header("X-GUploader-UploadID").value_or("-"));
        return *location;
    }
    // Limits are sorted out before fatal_for, so a 403 whose message says "rate limit" leaves as
    // DriveRateLimitError even if it also mentions a permission.
    const ErrorDetails details = error_details(response.status, parse_body(response.body));
    raise_if_limited(log, response, details, "Resumable session for \"" + request.name + "\"");
    // The non-empty context lets fatal_for read a 404 as a missing destination folder.
    if (auto fatal = fatal_for(response.status, details.reasons, details.message, "parent " + request.folder_id)) {
        log.program().error("Resumable session for \"" + request.name + "\" refused: " +
                            core::response_summary(&response, 1000));
        throw *fatal;
    }
    log.program().error("Resumable session failed for \"" + request.name + "\" (" + std::to_string(request.size) +
                        " bytes) -> parent " + request.folder_id + ": " + core::response_summary(&response, 2000));
    throw HttpStatusFailure(response.status, "HTTP " + std::to_string(response.status) +
                                                 " while opening the upload session");
}

UploadOffset ChunkSender::query_upload_offset(const std::string& session_url, std::int64_t file_size) {
    const http::HttpResponse response = uploads_.query_status(session_url, file_size, engine_.stop_token());
    if (response.cancelled) throw UploadCancelled();
    engine_.engine_log().program().info("Upload status check: HTTP " + std::to_string(response.status) +
                                        ", Google has " + response.header("Range").value_or("") + " of " +
                                        std::to_string(file_size));
    // A finished upload answers the status query with the file itself. Setting file_id is what
    // tells upload_chunks to stop instead of sending on.
    if (response.status == 200 || response.status == 201)
        return {file_size, file_id_of(parse_body(response.body))};
    if (response.status == 308) return {offset_from_308(response), std::nullopt};
    // Google no longer knows the session, so asking again can't help; this is why it is kept apart
    // from Transient.
    if (response.status == 404 || response.status == 410) throw SessionExpired();
    // Other statuses, 403 and 429 included, become Transient here, which upload_chunks answers
    // with another wait and check.
    throw Transient("HTTP " + std::to_string(response.status) + " while checking upload status");
}

std::optional<std::string> ChunkSender::upload_chunks(const std::string& session_url, const std::string& file_path,
                                                      std::int64_t file_size, const std::string& progress_key,
                                                      const UploadSettings& settings, const std::string& label,
                                                      std::int64_t start_offset, core::VerifierThread* verifier,
                                                      Json& result_meta) {
    const EngineLog& log = engine_.engine_log();

    // An empty file has no chunks and the loop below would not run, so one request with an empty
    // body completes it. There is no retry on this route: a status other than 200 or 201 throws at
    // once.
    if (file_size == 0) {
        struct Empty : ChunkBody {
            std::size_t read(std::span<char>) override { return 0; }
        } empty;
        const http::HttpResponse response =
            uploads_.send_chunk(session_url, {0, 0, 0}, empty, engine_.stop_token());
        if (response.cancelled) return std::nullopt;
        if (response.status == 200 || response.status == 201) {
            const Json body = parse_body(response.body);
            merge(result_meta, body);
            return file_id_of(body);
        }
        throw UploadFailed("Upload failed: " + std::to_string(response.status) + " - " + body_start(response, 300) +
                           " (" + label + ")");
    }

    const std::int64_t chunk_size = chunk_size_for(file_size, settings);
    const std::int64_t chunks = chunk_count(file_size, chunk_size);
    std::int64_t offset = start_offset;
    // On a resumed session the bytes Google already holds count as progress before the first chunk
    // goes out.
    if (start_offset > 0) engine_.set_file_progress(progress_key, start_offset, true);
    int failures = 0;

    while (offset < file_size) {
        // A pause takes effect here between chunks, and in ChunkReader::read while a chunk is
        // being sent.
        if (!engine_.wait_if_paused()) return std::nullopt;
        // The last chunk is shorter: 600 MiB in 256 MiB chunks goes out as 256, 256 and 88. After
        // a resume the offset may lie off a chunk boundary; at 300 MiB the label says chunk 2/3
        // and the chunk runs to 556 MiB.
        const std::int64_t length = std::min(chunk_size, file_size - offset);
        const std::string chunk_label = label + ": chunk " + std::to_string(offset / chunk_size + 1) + "/" +
                                        std::to_string(chunks) + " (" +
                                        core::format_bytes(static_cast<double>(length)) + " at " +
                                        std::to_string(offset) + ")";
        const double began = clock::now();
        std::string error;
        try {
            http::HttpResponse response;
            {
                // Each attempt gets a new reader that opens the file and seeks to offset, so a
                // resend reads the right bytes again. The inner block closes the file before the
                // answer is handled.
                ChunkReader reader(engine_, file_path, offset, length, progress_key, verifier);
                response = uploads_.send_chunk(session_url, {offset, length, file_size}, reader,
                                               engine_.stop_token());
            }
            const double seconds = clock::now() - began;
            if (response.cancelled) {
                log.program().info(chunk_label + " stopped: cancelled");
                return std::nullopt;
            }
            if (response.status == 200 || response.status == 201) {
                log.program().info(chunk_label + " -> HTTP " + std::to_string(response.status) + " in " +
                                   fixed(seconds, 1) + "s (" + core::mbps_text(static_cast<double>(length), seconds) +
                                   "), file complete");
                engine_.set_file_progress(progress_key, file_size);
                const Json body = parse_body(response.body);
                merge(result_meta, body);
                return file_id_of(body);
            }
            if (response.status == 308) {
                // The offset follows Google's answer and not the bytes sent. If 256 MiB went out
                // from 0 and Range is "bytes=0-134217727", the next chunk starts at 134217728; a
                // 308 without Range goes back to 0.
                const std::int64_t expected = offset + length;
                offset = offset_from_308(response);
                log.program().info(chunk_label + " -> HTTP 308 in " + fixed(seconds, 1) + "s (" +
                                   core::mbps_text(static_cast<double>(length), seconds) + "), Google has " +
                                   std::to_string(offset));
                if (offset != expected)
                    log.program().warning(chunk_label + ": Google stored up to " + std::to_string(offset) +
                                          ", expected " + std::to_string(expected) + " - resending the rest");
                engine_.set_file_progress(progress_key, offset);
                // Clearing the count makes CHUNK_MAX_RETRIES a bound on failures in a row, not on
                // those of the whole file.
                failures = 0;
                continue;
            }
            // Limits and fatal refusals are tested before the transient statuses, so a 503 whose
            // message mentions a rate limit throws instead of being retried in this loop.
            const ErrorDetails details = error_details(response.status, parse_body(response.body));
            raise_if_limited(log, response, details, chunk_label);
            if (auto fatal = fatal_for(response.status, details.reasons, details.message)) {
                log.program().error(chunk_label + " refused: " + core::response_summary(&response, 1000));
                throw *fatal;
            }
            if (!is_transient_status(response.status)) {
                log.program().error(chunk_label + " rejected: " + core::response_summary(&response, 1000));
                throw UploadFailed("Upload failed: " + std::to_string(response.status) + " - " +
                                   body_start(response, 300) + " (" + label + ")");
            }
            log.program().warning(chunk_label + " server error after " + fixed(seconds, 1) +
                                  "s: " + core::response_summary(&response));
            // Setting the text and leaving the try leads to the retry loop below; the exceptions
            // that can be retried do the same.
            error = "HTTP " + std::to_string(response.status);
        } catch (const UploadCancelled&) {
            // A cancel noticed by ChunkReader in the middle of a chunk gives the same null as a
            // cancelled response.
            log.program().info(chunk_label + " stopped: cancelled");
            return std::nullopt;
        } catch (const http::TransportError& failure) {
            log.program().warning(chunk_label + " failed after " + fixed(clock::now() - began, 1) +
                                  "s: " + failure.kind() + ": " + failure.what());
            error = failure.what();
        } catch (const LocalFileEnded& failure) {
            log.program().warning(chunk_label + " failed after " + fixed(clock::now() - began, 1) +
                                  "s: " + failure.kind() + ": " + failure.what());
            // A local file that ended early is retried like a lost connection. If it stays too
            // short, the retries run out and this text ends up in UploadFailed.
            error = failure.what();
        }

        // A failed chunk: wait, ask Google what it holds, go on from there. When the status
        // check fails as well, the next wait ends in another check: nothing is sent on a guess.
        std::optional<UploadOffset> held;
        // The failed chunk and the failed status checks share one count, so the seventh failure in
        // a row throws, whichever kind it is.
        while (!held) {
            ++failures;
            if (failures > CHUNK_MAX_RETRIES)
                throw UploadFailed("Upload kept failing (" + error + ") (" + label + ")");
            // The waits double up to the cap: 2, 4, 8, 16 and 32 seconds, then 60 instead of 64.
            const double delay = std::min(std::pow(2.0, failures), CHUNK_RETRY_MAX_DELAY);
            engine_.log("Connection problem on " + label + " (" + error + "), resuming in " +
                            std::to_string(static_cast<int>(delay)) + "s...",
                        "warning");
            if (!engine_.sleep_with_cancel_check(delay)) return std::nullopt;
            try {
                held = query_upload_offset(session_url, file_size);
            } catch (const UploadCancelled&) {
                return std::nullopt;
            } catch (const http::TransportError& failure) {
                log.program().warning(label + ": upload status check failed (" + failure.what() + "), will retry");
            } catch (const Transient& failure) {
                log.program().warning(label + ": upload status check failed (" + failure.what() + "), will retry");
            }
        }
        const UploadOffset where = *held;
        log.program().info(label + ": resuming at " + std::to_string(where.offset) + " of " +
                           std::to_string(file_size) + " (attempt " + std::to_string(failures + 1) + ")");
        // The answer that got lost may have been the final one, in which case the file exists and
        // nothing is left to send. UploadOffset carries just the id, so result_meta gets nothing
        // on this route.
        if (where.file_id) {
            engine_.set_file_progress(progress_key, file_size);
            return where.file_id;
        }
        // Google may hold less than was sent, so the reported progress can step back here.
        offset = where.offset;
        engine_.set_file_progress(progress_key, offset);
    }
    // Reached when the offset arrives at file_size without a 200 or 201, as after a 308 for the
    // last chunk, or when start_offset was already the full size. The caller sees the same null as
    // for a cancelled job.
    return std::nullopt;
}

}  // namespace carrowen::upload
