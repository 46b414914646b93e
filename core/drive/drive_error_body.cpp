/*
 * Turns the raw bytes of an error answer into a DriveErrorBody: a bounded prefix is parsed without
 * exceptions, then the type of each value is checked before it is read. A value that fails its
 * check leaves its field at the default, so callers see empty fields rather than an error.
 */
#include "core/drive/drive_error_body.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace carrowen::core::drive {
namespace {

using Json = nlohmann::json;

// The pointer leads into `object` and is valid only while that value lives; a missing key and a
// non-object both give null.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

}  // namespace

bool DriveErrorBody::has_reason(std::string_view reason) const {
    return std::find(reasons.begin(), reasons.end(), reason) != reasons.end();
}

DriveErrorBody read_drive_error_body(std::string_view body) {
    const std::string_view read = body.substr(0, ERROR_BODY_READ_BYTES);
    const Json::parser_callback_t shallow = [](int depth, Json::parse_event_t, Json&) {
        return depth <= ERROR_BODY_MAX_DEPTH;
    };
    // The final false makes a syntax error yield a discarded value instead of an exception.
    const Json parsed = Json::parse(read.begin(), read.end(), shallow, false);

    DriveErrorBody result;
    if (parsed.is_discarded() || !parsed.is_object()) return result;
    result.json_object = true;
    const Json* error = member(parsed, "error");
    if (!error || !error->is_object()) return result;
    if (const Json* errors = member(*error, "errors"); errors && errors->is_array()) {
        for (const Json& item : *errors) {
            const Json* reason = member(item, "reason");
            if (reason && reason->is_string() && !reason->get_ref<const std::string&>().empty())
                result.reasons.push_back(reason->get<std::string>());
        }
    }
    if (const Json* message = member(*error, "message"); message && message->is_string())
        result.message = message->get<std::string>();
    return result;
}

}  // namespace carrowen::core::drive
