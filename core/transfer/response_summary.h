#pragma once
// One log line describing a failed HTTP answer.

#include <cstddef>
#include <string>

#include "core/drive/drive_client.h"
#include "core/http/http_response.h"

namespace carrowen::core {

// "no response" for null; else "HTTP <status>", the upload id, request id and
// Retry-After headers the answer carries, and up to `body_chars` characters of the body
// on one line ("HTTP 503 Retry-After=30 body: ..."). A body that is not UTF-8 is left out.
std::string response_summary(const http::HttpResponse* response, std::size_t body_chars = 500);

// The same line for an error answer as Drive's client decoded it.
std::string error_summary(const drive::DriveHttpError& error, std::size_t body_chars = 500);

}  // namespace carrowen::core
