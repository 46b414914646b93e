#pragma once
// A refusal in Drive's terms. Route code throws it; the dispatcher answers it with
// Drive's JSON error body (current shape).

#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace carrowen::fakes {

class DriveApiError : public std::runtime_error {
public:
    DriveApiError(int status_code, std::string reason_word, const std::string& message, std::string where = {},
                  std::string where_type = "parameter", std::string error_domain = "global")
        : std::runtime_error(message),
          status(status_code),
          reason(std::move(reason_word)),
          location(std::move(where)),
          location_type(std::move(where_type)),
          domain(std::move(error_domain)) {}

    int status;
    std::string reason;
    std::string location;  // "" when the error names no parameter
    std::string location_type;
    std::string domain;
    std::optional<int> retry_after;

    nlohmann::ordered_json body() const;
};

// Drive's JSON error body (current shape) for the given status, reason and message.
nlohmann::ordered_json drive_error_body(int status, const std::string& reason, const std::string& message,
                                        const std::string& domain = "global");

// Google's 401 answers: the body, whose item names the Authorization header, and the
// WWW-Authenticate challenge (error="invalid_token" unless no token was sent at all).
inline constexpr const char* INVALID_CREDENTIALS_MESSAGE =
    "Request had invalid authentication credentials. Expected OAuth 2 access token, login cookie or other valid "
    "authentication credential. See https://developers.google.com/identity/sign-in/web/devconsole-project.";
nlohmann::ordered_json unauthorized_body(const std::string& reason, const std::string& message);
std::string bearer_challenge(const std::string& reason);

// The errors Drive gives for files and parameters, with its texts.
DriveApiError file_not_found(const std::string& id, const std::string& location = "fileId");
DriveApiError drive_not_found(const std::string& id);
DriveApiError invalid_value(const std::string& location, const std::string& message = "Invalid Value");
DriveApiError bad_request(const std::string& message, const std::string& location = {});
DriveApiError insufficient_file_permissions();
DriveApiError cannot_download_file();
DriveApiError storage_quota_exceeded();

}  // namespace carrowen::fakes
