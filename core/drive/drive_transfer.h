#pragma once
// Drive's content requests for the transfer engines: media downloads of a byte range,
// exports of Docs Editors files, and the requests of a resumable upload session. Like
// DriveClient, every request carries the provider's current token; unlike it, these
// requests stream their bodies and can be stopped from another thread through the
// stop_token each call takes (they then throw http::RequestCancelled).
//
// Statuses other than the ones a call expects become drive_http_error(response).
//
// Thread contract: like its session, a DriveTransfer is used by one thread at a time.

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/drive/drive_client.h"
#include "core/http/http_client.h"
#include "core/http/http_headers.h"

namespace carrowen::core::drive {

// Receives the content piece by piece; throwing aborts the request and is rethrown.
using ContentSink = std::function<void(std::string_view chunk)>;
// Told the status of a 2xx answer before its first body byte goes to the sink, so a
// caller that asked for a range can tell a whole body (200) from the part (206) in time.
using HeadSink = std::function<void(long status)>;

struct MediaResult {
    long status = 0;                                // 206 for a range, 200 for the whole content
    std::uint64_t received = 0;                     // bytes handed to the sink
    std::optional<http::ContentRange> content_range;  // of a 206 answer
    std::string content_type;
};

// Where a resumable upload stands after a chunk or a status query.
struct UploadProgress {
    long status = 0;            // 308 while unfinished, 200 or 201 once complete
    bool complete = false;
    std::uint64_t next_offset = 0;  // while unfinished: the first byte Drive still needs
    Json file;                  // once complete: the File resource Drive answered with
};

class DriveTransfer {
public:
    // `api_root` defaults to the build setting (e.g. "https://www.googleapis.com").
    DriveTransfer(http::HttpSession& session, DriveClient::TokenProvider token_provider, std::string api_root = {});

    // GET files/{id}?alt=media with "Range: bytes=first-last" (to the end when `last` is
    // unset). A server that ignores the range answers 200 with the whole content.
    MediaResult download(const std::string& file_id, std::uint64_t first, std::optional<std::uint64_t> last,
                         const ContentSink& sink, std::stop_token stop, const HeadSink& on_head = {});

    // GET files/{id}/export?mimeType=...
    MediaResult export_file(const std::string& file_id, const std::string& mime_type, const ContentSink& sink,
                            std::stop_token stop);

    // Opens a resumable upload session for a new file and returns its address.
    // `params` (e.g. fields) follow uploadType and supportsAllDrives. The address must lie
    // on the API root: the token goes to it with every chunk.
    std::string start_upload(const Json& metadata, std::uint64_t total, const std::string& mime_type,
                             const Params& params, std::stop_token stop);

    // PUT of `length` bytes at `offset` of `total`, read from `source`. A chunk of length 0
    // asks Drive to finish an upload whose bytes are all stored (an empty file, say).
    UploadProgress send_chunk(const std::string& session_url, std::uint64_t offset, std::uint64_t length,
                              std::uint64_t total, const http::BodySource& source, std::stop_token stop);

    // PUT with "Content-Range: bytes */total" and no body: how much Drive has stored.
    UploadProgress query_upload(const std::string& session_url, std::uint64_t total, std::stop_token stop);

    // A status query and the opening of a session move no content: they get an answer soon
    // or not at all, whatever the content requests' own time-out.
    static constexpr std::chrono::seconds STATUS_QUERY_TIMEOUT{30};
    static constexpr std::chrono::seconds SESSION_OPEN_TIMEOUT{60};

    // Timeouts of the content requests.
    std::chrono::milliseconds connect_timeout = http::DEFAULT_CONNECT_TIMEOUT;
    std::chrono::seconds read_timeout = http::DEFAULT_READ_TIMEOUT;
    // SO_SNDBUF of new connections (large for chunk uploads); unset keeps the system's.
    std::optional<int> send_buffer_bytes;

private:
    // With the account's token; a session address is its own credential and goes without.
    http::Request request(const std::string& method, const std::string& url, std::stop_token stop,
                          bool with_token = true);
    MediaResult fetch(http::Request request, const ContentSink& sink, const HeadSink& on_head = {});
    UploadProgress upload_answer(const http::HttpResponse& response);

    http::HttpSession& session_;
    DriveClient::TokenProvider token_provider_;
    std::string api_root_;
};

}  // namespace carrowen::core::drive
