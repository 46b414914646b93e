/*
 * Builds the refusals that the fake Drive sends, as JSON bodies and as exceptions. The factory
 * functions at the end fix the status, reason and text of each known error; body() later turns
 * such an exception into JSON through drive_error_body(), adding the location if there is one. A
 * 401 has its own pair, unauthorized_body() and bearer_challenge(), which must be given the same
 * reason so that the body and the header agree.
 */
#include "tests/fakes/drive_error.h"

namespace carrowen::fakes {
namespace {

using Json = nlohmann::ordered_json;

// Maps an HTTP status to the word in the body's "status" field. 410 shares NOT_FOUND with 404, and
// a status not listed, such as 418, gives UNKNOWN.
const char* rpc_status(int status) {
    switch (status) {
        case 400: return "INVALID_ARGUMENT";
        case 401: return "UNAUTHENTICATED";
        case 403: return "PERMISSION_DENIED";
        case 404: return "NOT_FOUND";
        case 410: return "NOT_FOUND";
        case 416: return "OUT_OF_RANGE";
        case 429: return "RESOURCE_EXHAUSTED";
        case 500: return "INTERNAL";
        case 503: return "UNAVAILABLE";
        default: return "UNKNOWN";
    }
}

}  // namespace

Json drive_error_body(int status, const std::string& reason, const std::string& message, const std::string& domain) {
    // Brace lists of name/value pairs become objects, so Json::array is spelled out to make
    // "errors" a list with one object. The message appears twice, on top and in that item.
    return {{"error",
             {{"code", status},
              {"message", message},
              {"errors", Json::array({{{"message", message}, {"domain", domain}, {"reason", reason}}})},
              {"status", rpc_status(status)}}}};
}

Json unauthorized_body(const std::string& reason, const std::string& message) {
    Json body = drive_error_body(401, reason, message);
    // A reference into body, so the edits below change the returned JSON.
    auto& item = body["error"]["errors"][0];
    // Drive's current answers keep the long text on top and the short one in the item.
    if (reason == "authError" && message == INVALID_CREDENTIALS_MESSAGE) item["message"] = "Invalid Credentials";
    item["location"] = "Authorization";
    item["locationType"] = "header";
    return body;
}

std::string bearer_challenge(const std::string& reason) {
    const std::string realm = R"(Bearer realm="https://accounts.google.com/")";
    // "required" means that no token came, so the challenge has the realm alone; "authError" adds
    // error="invalid_token".
    return reason == "required" ? realm : realm + R"(, error="invalid_token")";
}

Json DriveApiError::body() const {
    Json out = drive_error_body(status, reason, what(), domain);
    // Errors that name no parameter leave out both keys instead of sending empty strings.
    if (!location.empty()) {
        auto& item = out["error"]["errors"][0];
        item["locationType"] = location_type;
        item["location"] = location;
    }
    return out;
}

DriveApiError file_not_found(const std::string& id, const std::string& location) {
    // The braces call the DriveApiError constructor, whose defaults supply location type
    // "parameter" and domain "global".
    return {404, "notFound", "File not found: " + id + ".", location};
}

DriveApiError drive_not_found(const std::string& id) {
    return {404, "notFound", "Shared drive not found: " + id, "driveId"};
}

DriveApiError invalid_value(const std::string& location, const std::string& message) {
    return {400, "invalid", message, location};
}

DriveApiError bad_request(const std::string& message, const std::string& location) {
    return {400, "badRequest", message, location};
}

DriveApiError insufficient_file_permissions() {
    return {403, "insufficientFilePermissions", "The user does not have sufficient permissions for this file."};
}

DriveApiError cannot_download_file() {
    return {403, "cannotDownloadFile", "The user does not have permission to download this file."};
}

DriveApiError storage_quota_exceeded() {
    return {403, "storageQuotaExceeded", "The user's Drive storage quota has been exceeded."};
}

}  // namespace carrowen::fakes
