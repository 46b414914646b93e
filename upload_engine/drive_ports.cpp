/*
 * Adapts the core Drive client, which reports trouble by throwing, to an interface that answers
 * with HTTP responses. Drive errors, upload progress and cancellations are each rebuilt as a
 * response, while other exceptions, such as transport errors, pass through to the caller. The
 * session and status requests repeat themselves once after a renewed token; a chunk cannot,
 * because its body is consumed while sending.
 */
#include "upload_engine/drive_ports.h"

#include <utility>

namespace carrowen::upload {

namespace http = core::http;
using core::drive::DriveHttpError;
using core::drive::UploadProgress;

namespace {

// Rebuilds the status, body and Retry-After that classification reads; the header is added only if
// Drive sent one.
http::HttpResponse error_response(const DriveHttpError& error) {
    http::HttpResponse response;
    response.status = error.status();
    response.body = error.body();
    if (error.retry_after()) response.headers.emplace_back("Retry-After", *error.retry_after());
    return response;
}

// A 308 as Google sends it: the stored bytes in Range, none when nothing is stored.
http::HttpResponse progress_response(const UploadProgress& progress) {
    http::HttpResponse response;
    response.status = progress.status;
    if (progress.complete) {
        response.body = progress.file.dump();
    } else if (progress.next_offset > 0) {
        // The end of a byte range is inclusive, hence the minus one: with 1048576 bytes stored,
        // next_offset is 1048576 and the header reads "bytes=0-1048575".
        response.headers.emplace_back("Range", "bytes=0-" + std::to_string(progress.next_offset - 1));
    }
    return response;
}

// The status stays at its default here, so callers have to look at the cancelled flag before
// judging the status.
http::HttpResponse cancelled_response() {
    http::HttpResponse response;
    response.cancelled = true;
    return response;
}

}  // namespace

TransferUploads::TransferUploads(core::drive::ThreadDrive& drive) : drive_(drive) {}

http::HttpResponse TransferUploads::create_session(const SessionRequest& request, std::stop_token stop) {
    Json metadata = {{"name", request.name}, {"parents", Json::array({request.folder_id})}};
    if (request.modified_time) metadata["modifiedTime"] = *request.modified_time;
    for (int attempt = 0;; ++attempt) {
        // Read again on each turn and before the request, so that a refusal is reported against
        // the token that was current when the request began.
        const std::string token = drive_.tokens().current();
        try {
            http::HttpResponse response;
            response.status = 200;
            response.headers.emplace_back(
                "Location",
                drive_.transfer().start_upload(metadata, static_cast<std::uint64_t>(request.size), request.mime_type,
                                               {{"fields", "id,md5Checksum,size"}}, stop));
            return response;
        } catch (const DriveHttpError& error) {
            // Only a 401 on the first turn leads to a second one, and only if the renewal
            // succeeds. A second 401 has attempt == 1 and goes back to the caller as an ordinary
            // error response, which keeps the loop from running on.
            if (error.status() == 401 && attempt == 0 && drive_.tokens().renew_after_rejection(token)) continue;
            return error_response(error);
        } catch (const http::RequestCancelled&) {
            return cancelled_response();
        }
    }
}

http::HttpResponse TransferUploads::send_chunk(const std::string& session_url, const ChunkRequest& chunk,
                                               ChunkBody& body, std::stop_token stop) {
    const std::string token = drive_.tokens().current();
    const http::BodySource source = [&body](char* buffer, std::size_t capacity) {
        return body.read(std::span<char>(buffer, capacity));
    };
    try {
        return progress_response(drive_.transfer().send_chunk(session_url, static_cast<std::uint64_t>(chunk.offset),
                                                              static_cast<std::uint64_t>(chunk.length),
                                                              static_cast<std::uint64_t>(chunk.size), source, stop));
    } catch (const DriveHttpError& error) {
        // The body cannot be read twice: renew the token and let the chunk loop ask where
        // the session stands, as after any failed chunk.
        if (error.status() == 401 && drive_.tokens().renew_after_rejection(token))
            throw http::TransportError("Drive refused the token during a chunk; renewed it");
        return error_response(error);
    } catch (const http::RequestCancelled&) {
        return cancelled_response();
    }
}

http::HttpResponse TransferUploads::query_status(const std::string& session_url, std::int64_t size,
                                                 std::stop_token stop) {
    // Asking for the status sends no file data, so unlike a chunk it can simply be repeated after
    // a renewal, at most once.
    for (int attempt = 0;; ++attempt) {
        const std::string token = drive_.tokens().current();
        try {
            return progress_response(
                drive_.transfer().query_upload(session_url, static_cast<std::uint64_t>(size), stop));
        } catch (const DriveHttpError& error) {
            if (error.status() == 401 && attempt == 0 && drive_.tokens().renew_after_rejection(token)) continue;
            return error_response(error);
        } catch (const http::RequestCancelled&) {
            return cancelled_response();
        }
    }
}

// uploads_ is bound to drive_ by its default initializer. That relies on drive_ being declared
// first: it is built before uploads_ and destroyed after it.
CoreDriveAccess::CoreDriveAccess(TokenSource tokens, std::string api_root)
    : drive_(std::move(tokens), std::move(api_root), {std::chrono::seconds(600), SOCKET_SEND_BUFFER}) {}

CoreDriveAccess::~CoreDriveAccess() = default;

core::drive::DriveClient& CoreDriveAccess::drive() {
    return drive_.client();
}
ResumableUploads& CoreDriveAccess::uploads() {
    return uploads_;
}

}  // namespace carrowen::upload
