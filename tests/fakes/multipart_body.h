#pragma once
// The multipart/related body of a Drive upload with uploadType=multipart: a JSON metadata
// part, then the media part, each with its own headers (RFC 2387 / RFC 2046). Bodies that
// Drive refuses throw DriveApiError 400.

#include <string>

namespace carrowen::fakes {

struct MultipartUpload {
    std::string metadata;    // the JSON text of the first part
    std::string media_type;  // Content-Type of the second part ("" when it has none)
    std::string media;
};

// `content_type` is the request's Content-Type header, whose boundary parameter splits `body`.
MultipartUpload parse_multipart_upload(const std::string& content_type, const std::string& body);

}  // namespace carrowen::fakes
