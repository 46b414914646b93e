#pragma once
// What the body of a Drive error answer says, read without trusting its shape. Drive's
// errors follow Google's JSON format ({"error": {"code", "message", "errors": [{"reason",
// ...}], "status"}}), but front ends answer with HTML pages, and anything in between
// must leave the reader unharmed.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace carrowen::core::drive {

// Only the start of a body is read: Drive's error bodies are a few hundred bytes, and
// a bigger one is treated as a body that is not JSON.
inline constexpr std::size_t ERROR_BODY_READ_BYTES = 65'536;
// Values nested deeper than this are dropped while parsing: the error's reasons sit at
// depth 4, and a deep body then builds nothing deep.
inline constexpr int ERROR_BODY_MAX_DEPTH = 16;

struct DriveErrorBody {
    bool json_object = false;          // the body read is a JSON object
    std::vector<std::string> reasons;  // the non-empty string error.errors[].reason, in order
    std::string message;               // error.message when it is a string

    bool has_reason(std::string_view reason) const;
};

// Never throws on the body's content; any other shape gives an empty record.
DriveErrorBody read_drive_error_body(std::string_view body);

}  // namespace carrowen::core::drive
