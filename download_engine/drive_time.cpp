/*
 * Turns Drive's time text into a UTC time point and stamps it on a file. The parser walks the text
 * once from left to right: its two helpers share the position `at` and move it only past what they
 * accept, so each step starts where the last ended. Ranges are checked at the end, once every
 * field is read.
 */
#include "download_engine/drive_time.h"

#include <charconv>

#include "base/file_time.h"

namespace carrowen::download {

namespace {

// Reads exactly `digits` decimal digits at `at`, moving past them.
std::optional<int> number(std::string_view text, std::size_t& at, std::size_t digits) {
    if (at + digits > text.size()) return std::nullopt;
    int value = 0;
    const char* begin = text.data() + at;
    const auto [end, error] = std::from_chars(begin, begin + digits, value);
    if (error != std::errc() || end != begin + digits) return std::nullopt;
    at += digits;
    return value;
}

bool expect(std::string_view text, std::size_t& at, std::string_view choices) {
    if (at >= text.size() || choices.find(text[at]) == std::string_view::npos) return false;
    ++at;
    return true;
}

}  // namespace

std::optional<DriveTime> parse_drive_time(std::string_view text) {
    using namespace std::chrono;
    std::size_t at = 0;
    const auto y = number(text, at, 4);
    if (!y || !expect(text, at, "-")) return std::nullopt;
    const auto mo = number(text, at, 2);
    if (!mo || !expect(text, at, "-")) return std::nullopt;
    const auto d = number(text, at, 2);
    if (!d || !expect(text, at, "Tt")) return std::nullopt;
    const auto h = number(text, at, 2);
    if (!h || !expect(text, at, ":")) return std::nullopt;
    const auto mi = number(text, at, 2);
    if (!mi || !expect(text, at, ":")) return std::nullopt;
    const auto s = number(text, at, 2);
    if (!s) return std::nullopt;
    int millis = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        int digits = 0;
        // Digits past the third are stepped over but not added, so ".1239" gives 123.
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits)
            if (digits < 3) millis = millis * 10 + (text[at] - '0');
        if (digits == 0) return std::nullopt;
        // Pads a short fraction to milliseconds: ".5" is read as 5 and becomes 500.
        for (; digits < 3; ++digits) millis *= 10;
    }
    minutes offset{0};
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const bool behind = text[at++] == '-';
        const auto oh = number(text, at, 2);
        if (!oh || !expect(text, at, ":")) return std::nullopt;
        const auto om = number(text, at, 2);
        if (!om || *oh > 23 || *om > 59) return std::nullopt;
        // Minutes ahead of UTC, negative for "-": "+02:00" gives 120, and subtracting it below
        // turns 14:07 into 12:07 UTC.
        offset = minutes(*oh * 60 + *om) * (behind ? -1 : 1);
    } else {
        // Without a zone the text names no single instant, so it is refused.
        return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;
    const year_month_day date{year(*y), month(static_cast<unsigned>(*mo)), day(static_cast<unsigned>(*d))};
    // A second of 60 runs over into the next minute: 23:59:60 becomes 00:00:00 of the next day.
    if (!date.ok() || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;  // 60: a leap second
    return sys_days(date) + hours(*h) + minutes(*mi) + seconds(*s) + milliseconds(millis) - offset;
}

bool keep_drive_time(const std::filesystem::path& file, std::string_view drive_time) {
    const auto time = parse_drive_time(drive_time);
    // An unreadable time ends here, before the file is touched.
    return time && set_modified_time(file, *time);
}

}  // namespace carrowen::download
