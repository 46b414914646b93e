#include "upload_engine/drive_ports.h"

#include <atomic>
#include <map>
#include <utility>

namespace carrowen::upload {

namespace http = core::http;
using core::drive::DriveHttpError;
using core::drive::DriveTransfer;
using core::drive::UploadProgress;

namespace {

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
        response.headers.emplace_back("Range", "bytes=0-" + std::to_string(progress.next_offset - 1));
    }
    return response;
}

http::HttpResponse cancelled_response() {
    http::HttpResponse response;
    response.cancelled = true;
    return response;
}

}  // namespace

TransferUploads::TransferUploads(DriveTransfer& transfer, TokenSource tokens)
    : transfer_(transfer), tokens_(std::move(tokens)) {}

http::HttpResponse TransferUploads::create_session(const SessionRequest& request, std::stop_token stop) {
    Json metadata = {{"name", request.name}, {"parents", Json::array({request.folder_id})}};
    if (request.modified_time) metadata["modifiedTime"] = *request.modified_time;
    for (int attempt = 0;; ++attempt) {
        const std::string token = tokens_.current();
        try {
            http::HttpResponse response;
            response.status = 200;
            response.headers.emplace_back(
                "Location", transfer_.start_upload(metadata, static_cast<std::uint64_t>(request.size),
                                                   request.mime_type, {{"fields", "id,md5Checksum,size"}}, stop));
            return response;
        } catch (const DriveHttpError& error) {
            if (error.status() == 401 && attempt == 0 && tokens_.renew_after_rejection(token)) continue;
            return error_response(error);
        } catch (const http::RequestCancelled&) {
            return cancelled_response();
        }
    }
}

http::HttpResponse TransferUploads::send_chunk(const std::string& session_url, const ChunkRequest& chunk,
                                               ChunkBody& body, std::stop_token stop) {
    const std::string token = tokens_.current();
    const http::BodySource source = [&body](char* buffer, std::size_t capacity) {
        return body.read(std::span<char>(buffer, capacity));
    };
    try {
        return progress_response(transfer_.send_chunk(session_url, static_cast<std::uint64_t>(chunk.offset),
                                                      static_cast<std::uint64_t>(chunk.length),
                                                      static_cast<std::uint64_t>(chunk.size), source, stop));
    } catch (const DriveHttpError& error) {
        // The body cannot be read twice: renew the token and let the chunk loop ask where
        // the session stands, as after any failed chunk.
        if (error.status() == 401 && tokens_.renew_after_rejection(token))
            throw http::TransportError("Drive refused the token during a chunk; renewed it");
        return error_response(error);
    } catch (const http::RequestCancelled&) {
        return cancelled_response();
    }
}

http::HttpResponse TransferUploads::query_status(const std::string& session_url, std::int64_t size,
                                                 std::stop_token stop) {
    for (int attempt = 0;; ++attempt) {
        const std::string token = tokens_.current();
        try {
            return progress_response(transfer_.query_upload(session_url, static_cast<std::uint64_t>(size), stop));
        } catch (const DriveHttpError& error) {
            if (error.status() == 401 && attempt == 0 && tokens_.renew_after_rejection(token)) continue;
            return error_response(error);
        } catch (const http::RequestCancelled&) {
            return cancelled_response();
        }
    }
}

struct CoreDriveAccess::PerThread {
    PerThread(const TokenSource& tokens, const std::string& api_root)
        : client(drive_session, tokens.current, api_root),
          transfer(upload_session, tokens.current, api_root),
          uploads(transfer, tokens) {
        client.on_unauthorized = tokens.renew_after_rejection;
        transfer.read_timeout = std::chrono::seconds(600);
        transfer.send_buffer_bytes = SOCKET_SEND_BUFFER;
    }
    http::HttpSession drive_session;
    http::HttpSession upload_session;
    core::drive::DriveClient client;
    DriveTransfer transfer;
    TransferUploads uploads;
};

namespace {
std::atomic<std::uint64_t> next_access_id{1};
}  // namespace

CoreDriveAccess::CoreDriveAccess(TokenSource tokens, std::string api_root)
    : tokens_(std::move(tokens)), api_root_(std::move(api_root)), id_(next_access_id++) {}

CoreDriveAccess::~CoreDriveAccess() = default;

CoreDriveAccess::PerThread& CoreDriveAccess::mine() {
    // Ids are never reused, so a thread that outlives an access never hands its state to
    // a later one.
    thread_local std::map<std::uint64_t, std::unique_ptr<PerThread>> per_thread;
    auto& slot = per_thread[id_];
    if (!slot) slot = std::make_unique<PerThread>(tokens_, api_root_);
    return *slot;
}

core::drive::DriveClient& CoreDriveAccess::drive() { return mine().client; }
ResumableUploads& CoreDriveAccess::uploads() { return mine().uploads; }

}  // namespace carrowen::upload
