/*
 * Sends the session, chunk and status requests of a resumable upload and deals with a refused
 * token. Each request notes the current token first, so that after a 401 the renewal is told which
 * token was refused. Session and status requests are then repeated here, once; a chunk's 401 is
 * turned into a TransportError instead, which leaves the next step to the chunk loop.
 * CoreDriveAccess owns the ThreadDrive behind both of its ports.
 */
#include "upload_engine/drive_ports.h"

#include <utility>

namespace carrowen::upload {

namespace http = core::http;
using core::drive::DriveHttpError;
using core::drive::UploadProgress;

TransferUploads::TransferUploads(core::drive::ThreadDrive& drive) : drive_(drive) {}

std::string TransferUploads::create_session(const SessionRequest& request, std::stop_token stop) {
    Json metadata = {{"name", request.name}, {"parents", Json::array({request.folder_id})}};
    if (request.modified_time) metadata["modifiedTime"] = *request.modified_time;
    for (int attempt = 0;; ++attempt) {
        const std::string token = drive_.tokens().current();
        try {
            return drive_.transfer().start_upload(metadata, static_cast<std::uint64_t>(request.size),
                                                  request.mime_type, {{"fields", "id,md5Checksum,size"}}, stop);
        } catch (const DriveHttpError& error) {
            // Evaluated left to right: a status other than 401, or a second 401, is rethrown
            // without a renewal being tried. When the renewal succeeds, control leaves the catch
            // block and the loop reads the new token.
            if (error.status() != 401 || attempt > 0 || !drive_.tokens().renew_after_rejection(token)) throw;
        }
    }
}

UploadProgress TransferUploads::send_chunk(const std::string& session_url, const ChunkRequest& chunk,
                                           ChunkBody& body, std::stop_token stop) {
    const std::string token = drive_.tokens().current();
    // The source holds a reference to `body` and advances it as it reads, so it must not be kept
    // beyond this call.
    const http::BodySource source = [&body](char* buffer, std::size_t capacity) {
        return body.read(std::span<char>(buffer, capacity));
    };
    try {
        return drive_.transfer().send_chunk(session_url, static_cast<std::uint64_t>(chunk.offset),
                                            static_cast<std::uint64_t>(chunk.length),
                                            static_cast<std::uint64_t>(chunk.size), source, stop);
    } catch (const DriveHttpError& error) {
        // The body cannot be read twice: renew the token and let the chunk loop ask where
        // the session stands, as after any failed chunk.
        if (error.status() == 401 && drive_.tokens().renew_after_rejection(token))
            throw http::TransportError("Drive refused the token during a chunk; renewed it");
        throw;
    }
}

UploadProgress TransferUploads::query_status(const std::string& session_url, std::int64_t size,
                                             std::stop_token stop) {
    for (int attempt = 0;; ++attempt) {
        const std::string token = drive_.tokens().current();
        try {
            return drive_.transfer().query_upload(session_url, static_cast<std::uint64_t>(size), stop);
        } catch (const DriveHttpError& error) {
            if (error.status() != 401 || attempt > 0 || !drive_.tokens().renew_after_rejection(token)) throw;
        }
    }
}

// In the class, drive_ is declared before uploads_, which refers to it. That order must stay, as
// it makes uploads_ the first of the two to be destroyed.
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
