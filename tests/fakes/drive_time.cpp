/*
 * Converts between milliseconds since the Unix epoch and the text form of a time. Formatting
 * splits the count into a day and a time of day. Parsing checks the fixed 19-character part by
 * position, then reads an optional fraction and zone, and subtracts the zone's offset to reach
 * UTC.
 */
#include "tests/fakes/drive_time.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "base/clock.h"

namespace carrowen::fakes {
namespace {

using namespace std::chrono;

// Reads exactly `count` decimal digits and checks the bounds itself. On failure `out` may hold a
// partial value, so callers must test the result.
bool digits(std::string_view text, size_t pos, size_t count, int& out) {
    if (pos + count > text.size()) return false;
    out = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

std::string format_drive_time(std::int64_t epoch_millis) {
    const sys_time<milliseconds> time{milliseconds(epoch_millis)};
    // Rounds towards the past, which keeps the time of day non-negative before 1970: -1 ms gives
    // 1969-12-31T23:59:59.999Z.
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> clock_time{time - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock_time.hours().count()), static_cast<int>(clock_time.minutes().count()),
                  static_cast<int>(clock_time.seconds().count()),
                  static_cast<int>(clock_time.subseconds().count()));
    return text;
}

std::string drive_time_now() { return format_drive_time(std::llround(clock::now() * 1000.0)); }

std::optional<std::int64_t> parse_drive_time(std::string_view text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // The size test has to come before the direct indexing of text[4] to text[16].
    if (!digits(text, 0, 4, y) || text.size() < 19 || text[4] != '-' || !digits(text, 5, 2, mo) || text[7] != '-' ||
        !digits(text, 8, 2, d) || (text[10] != 'T' && text[10] != 't') || !digits(text, 11, 2, h) ||
        text[13] != ':' || !digits(text, 14, 2, mi) || text[16] != ':' || !digits(text, 17, 2, s)) {
        return std::nullopt;
    }
    const year_month_day date{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
    // Second 60 is accepted for leap seconds; 23:59:60 comes out as midnight of the next day.
    if (!date.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
    size_t pos = 19;
    std::int64_t millis = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        int scale = 100, count = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // The scale runs 100, 10, 1, 0, so ".5" adds 500 ms and ".1239" adds 123: digits after
            // the third are read but cut off.
            millis += (text[pos] - '0') * scale;
            scale /= 10;
            ++pos;
            ++count;
        }
        if (count == 0) return std::nullopt;
    }
    std::int64_t offset_minutes = 0;
    if (pos < text.size()) {
        const char zone = text[pos];
        int oh = 0, om = 0;
        if ((zone == 'Z' || zone == 'z') && pos + 1 == text.size()) {
        } else if ((zone == '+' || zone == '-') && pos + 6 == text.size() && digits(text, pos + 1, 2, oh) &&
                   text[pos + 3] == ':' && digits(text, pos + 4, 2, om)) {
            // Minutes ahead of UTC, negative for "-": "-05:30" gives -330. Being subtracted below,
            // "09:00:00+02:00" becomes 07:00 UTC.
            offset_minutes = (zone == '+' ? 1 : -1) * (oh * 60 + om);
        } else {
            return std::nullopt;
        }
    }
    const std::int64_t day_millis = sys_days(date).time_since_epoch().count() * 86'400'000LL;
    return day_millis + ((h * 60LL + mi - offset_minutes) * 60 + s) * 1000 + millis;
}

}  // namespace carrowen::fakes
