// Media download, export and the resumable upload protocol of Drive v3:
// https://developers.google.com/drive/api/guides/manage-downloads
// https://developers.google.com/drive/api/guides/manage-uploads#resumable

#include "core/drive/drive_transfer.h"

#include <algorithm>

#include "app_config/app_config.h"
#include "core/http/server_json.h"

namespace carrowen::core::drive {
namespace {

std::string origin_of(const std::string& url) {
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) return {};
    // The search starts behind "://", whose own slashes would otherwise end the origin at once.
    // With no path, query or fragment it finds nothing and the whole address is kept.
    const auto path = url.find_first_of("/?#", scheme + 3);
    return url.substr(0, path);
}

}  // namespace

// The session is held by reference and must outlive this object. Trailing slashes go because the
// paths appended later begin with one.
DriveTransfer::DriveTransfer(http::HttpSession& session, DriveClient::TokenProvider token_provider,
                             std::string api_root)
    : session_(session),
      token_provider_(std::move(token_provider)),
      api_root_(api_root.empty() ? app_config::build_settings().google_api_root : std::move(api_root)) {
    while (!api_root_.empty() && api_root_.back() == '/') api_root_.pop_back();
}

// Asks the provider for a token at each call that needs one, so a renewed token reaches the next
// request without further work here. The time-outs are read here too, so changing those fields
// affects later requests, not one already built.
http::Request DriveTransfer::request(const std::string& method, const std::string& url, std::stop_token stop,
                                     bool with_token) {
    http::Request request;
    request.method = method;
    request.url = url;
    if (with_token) request.headers = {{"Authorization", "Bearer " + token_provider_()}};
    request.connect_timeout = connect_timeout;
    request.read_timeout = read_timeout;
    request.send_buffer_bytes = send_buffer_bytes;
    request.stop = std::move(stop);
    return request;
}

// The session calls on_body for 2xx answers only. An error answer's body therefore never reaches
// the sink; it collects in the response that goes to drive_http_error.
MediaResult DriveTransfer::fetch(http::Request request, const ContentSink& sink, const HeadSink& on_head) {
    MediaResult result;
    bool head_told = false;
    request.on_body = [&](const http::HttpResponse& response, std::string_view chunk) {
        // The status is told together with the first chunk, so an answer with an empty body never
        // calls on_head. Callers must then rely on the returned status.
        if (!head_told) {
            head_told = true;
            if (on_head) on_head(response.status);
        }
        sink(chunk);
        result.received += chunk.size();
        return true;
    };
    const http::HttpResponse response = session_.perform(request);
    if (response.status < 200 || response.status >= 300) throw drive_http_error(response);
    result.status = response.status;
    result.content_type = response.header("Content-Type").value_or("");
    if (const auto range = response.header("Content-Range")) result.content_range = http::parse_content_range(*range);
    // Without the range nobody can tell where the bytes belong. This shows only after the body has
    // been streamed, so the sink may already have taken content when this throws.
    if (response.status == 206 && !result.content_range) {
        throw DriveResponseError("Drive sent part of a file without a readable Content-Range");
    }
    return result;
}

MediaResult DriveTransfer::download(const std::string& file_id, std::uint64_t first, std::optional<std::uint64_t> last,
                                    const ContentSink& sink, std::stop_token stop, const HeadSink& on_head) {
    const std::string url = http::build_url(api_root_ + "/drive/v3/files/" + http::encode_path_segment(file_id),
                                            {{"alt", "media"}, {"supportsAllDrives", "true"}});
    http::Request get = request("GET", url, std::move(stop));
    // Both ends are inclusive: first 0 and last 1023 ask for 1024 bytes, and first 1024 without a
    // last sends "bytes=1024-". The header goes out even from byte 0.
    get.headers.emplace_back("Range",
                             "bytes=" + std::to_string(first) + "-" + (last ? std::to_string(*last) : std::string()));
    return fetch(std::move(get), sink, on_head);
}

MediaResult DriveTransfer::export_file(const std::string& file_id, const std::string& mime_type,
                                       const ContentSink& sink, std::stop_token stop) {
    const std::string url = http::build_url(
        api_root_ + "/drive/v3/files/" + http::encode_path_segment(file_id) + "/export", {{"mimeType", mime_type}});
    return fetch(request("GET", url, std::move(stop)), sink);
}

std::string DriveTransfer::start_upload(const Json& metadata, std::uint64_t total, const std::string& mime_type,
                                        const Params& params, std::stop_token stop) {
    Params query = {{"uploadType", "resumable"}, {"supportsAllDrives", "true"}};
    query.insert(query.end(), params.begin(), params.end());
    http::Request post = request("POST", http::build_url(api_root_ + "/upload/drive/v3/files", query), std::move(stop));
    // Lowers the limit but never raises it: 300 s becomes 60 s, while 20 s stays 20 s.
    post.read_timeout = std::min(read_timeout, SESSION_OPEN_TIMEOUT);
    post.headers.emplace_back("Content-Type", "application/json; charset=UTF-8");
    // Content-Type describes the JSON metadata in this body; the two X-Upload headers announce the
    // type and size of the content that follows in the chunks.
    post.headers.emplace_back("X-Upload-Content-Type", mime_type);
    post.headers.emplace_back("X-Upload-Content-Length", std::to_string(total));
    post.body = metadata.dump();

    const http::HttpResponse response = session_.perform(post);
    if (response.status < 200 || response.status >= 300) throw drive_http_error(response);
    const std::string location = response.header("Location").value_or("");
    if (location.empty()) throw DriveResponseError("Drive opened no upload session (no Location in its answer)");
    // The session address receives the token; it must not lead anywhere else.
    if (origin_of(location) != origin_of(api_root_)) {
        throw DriveResponseError("Drive gave an upload session address outside the API root");
    }
    return location;
}

// Shared reading of chunk and status query answers, so a query can also report that the upload is
// complete.
UploadProgress DriveTransfer::upload_answer(const http::HttpResponse& response) {
    UploadProgress progress;
    progress.status = response.status;
    // In this protocol 308 means "not finished yet", not a redirect. It arrives here because the
    // session follows redirects for GET and HEAD only, and these requests are PUTs.
    if (response.status == 308) {
        const auto offset = http::next_upload_offset(response.header("Range"));
        // Guessing an offset here could skip or repeat content, so an unreadable Range is an
        // error.
        if (!offset) throw DriveResponseError("Drive answered an upload with an unreadable Range");
        progress.next_offset = *offset;
        return progress;
    }
    if (response.status != 200 && response.status != 201) throw drive_http_error(response);
    progress.complete = true;
    progress.file = http::parse_server_json_or_discarded(response.body);
    // Valid JSON that is not an object is refused too. Drive has already answered with success at
    // this point, so this error does not mean that the file was not stored.
    if (!progress.file.is_object()) {
        throw DriveResponseError("Drive finished an upload with an unreadable answer (HTTP " +
                                 std::to_string(response.status) + ")");
    }
    return progress;
}

UploadProgress DriveTransfer::send_chunk(const std::string& session_url, std::uint64_t offset, std::uint64_t length,
                                         std::uint64_t total, const http::BodySource& source, std::stop_token stop) {
    // A Content-Range cannot express zero bytes: with offset 0 the unsigned end below would wrap
    // round to the largest 64-bit value.
    if (length == 0) return query_upload(session_url, total, std::move(stop));
    http::Request put = request("PUT", session_url, std::move(stop), false);
    // The end is inclusive: offset 524288 and length 262144 of 1000000 give "bytes
    // 524288-786431/1000000".
    put.headers.emplace_back("Content-Range", "bytes " + std::to_string(offset) + "-" +
                                                  std::to_string(offset + length - 1) + "/" + std::to_string(total));
    // The source must deliver exactly `length` bytes from the chunk's start. The session asks for
    // no more than that and aborts the request if the source runs dry earlier.
    put.body_source = source;
    put.body_length = length;
    return upload_answer(session_.perform(put));
}

UploadProgress DriveTransfer::query_upload(const std::string& session_url, std::uint64_t total, std::stop_token stop) {
    http::Request put = request("PUT", session_url, std::move(stop), false);
    put.read_timeout = std::min(read_timeout, STATUS_QUERY_TIMEOUT);
    put.headers.emplace_back("Content-Range", "bytes */" + std::to_string(total));
    return upload_answer(session_.perform(put));
}

}  // namespace carrowen::core::drive
