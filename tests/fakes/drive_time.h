#pragma once
// Times as Drive writes them: RFC 3339 in UTC with milliseconds, "2024-01-25T09:39:27.123Z".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace carrowen::fakes {

std::string format_drive_time(std::int64_t epoch_millis);
// The clock module's now, so a test's manual or scaled time shows in modifiedTime.
std::string drive_time_now();
// RFC 3339 with "Z" or a "+hh:mm" offset (none means UTC, as Drive's query language
// reads it) and optional fractions; nullopt when the text is not such a time.
std::optional<std::int64_t> parse_drive_time(std::string_view text);

}  // namespace carrowen::fakes
