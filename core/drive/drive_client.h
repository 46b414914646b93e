#pragma once
// Drive API v3 metadata calls (about, files, drives) over one HttpSession. Every request
// carries "Authorization: Bearer <token>" with the token the provider hands out at that
// moment; the credential code refreshes inside the provider. Parameters go to Drive
// exactly as given, in the given order.
//
// Thread contract: like its session, a client is used by one thread at a time.

#include <functional>
#include <optional>
#include "base/source_location.h"
#include <string>

#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "core/http/http_client.h"

namespace carrowen::core::drive {

using Json = nlohmann::ordered_json;
using http::Params;

// Drive answered with status 400 or above. message() of the exception is
// "HTTP <status>: <Google's message>" (or the start of a non-JSON body).
class DriveHttpError : public carrowen::Error {
public:
    DriveHttpError(long status, std::string body, std::string google_message, std::string reason,
                   std::optional<std::string> retry_after,
                   SourceLocation where = SourceLocation::current());
    const char* kind() const noexcept override { return "DriveHttpError"; }

    long status() const noexcept { return status_; }
    const std::string& body() const noexcept { return body_; }
    // error.message of the body; empty when the body is not Drive's JSON error.
    const std::string& google_message() const noexcept { return google_message_; }
    // error.errors[0].reason, else error.status; empty when neither is there.
    const std::string& reason() const noexcept { return reason_; }
    // The Retry-After header as sent, when there was one.
    const std::optional<std::string>& retry_after() const noexcept { return retry_after_; }

private:
    long status_;
    std::string body_;
    std::string google_message_;
    std::string reason_;
    std::optional<std::string> retry_after_;
};

// A 2xx answer whose body is not the JSON object Drive promises.
class DriveResponseError : public carrowen::Error {
public:
    using carrowen::Error::Error;
    const char* kind() const noexcept override { return "DriveResponseError"; }
};

// Builds the DriveHttpError for an answer of status >= 400 (also for the engines'
// raw media and upload requests).
DriveHttpError drive_http_error(const http::HttpResponse& response);

class DriveClient {
public:
    using TokenProvider = std::function<std::string()>;

    // `api_root` defaults to the build setting (e.g. "https://www.googleapis.com").
    DriveClient(http::HttpSession& session, TokenProvider token_provider, std::string api_root = {});

    Json about_get(const std::string& fields);
    Json files_list(const Params& params = {});
    Json files_get(const std::string& file_id, const Params& params = {});
    Json files_create(const Json& metadata, const Params& params = {});
    Json files_update(const std::string& file_id, const Json& metadata, const Params& params = {});
    // Drive answers 204 without a body; the result is then an empty object.
    Json files_delete(const std::string& file_id, const Params& params = {});
    Json drives_list(const Params& params = {});
    Json drives_get(const std::string& drive_id, const Params& params = {});

    const std::string& api_root() const noexcept { return api_root_; }
    http::HttpSession& session() noexcept { return session_; }

    // Asked once when Drive answers 401, with the token it refused; when it returns
    // true (the credential now holds another token) the call is sent once more.
    std::function<bool(const std::string& rejected_token)> on_unauthorized;

    // Timeouts of the metadata calls.
    std::chrono::milliseconds connect_timeout = http::DEFAULT_CONNECT_TIMEOUT;
    std::chrono::seconds read_timeout = http::DEFAULT_READ_TIMEOUT;

private:
    Json call(const std::string& method, const std::string& path, const Params& params, const Json* body);

    http::HttpSession& session_;
    TokenProvider token_provider_;
    std::string api_root_;
};

}  // namespace carrowen::core::drive
