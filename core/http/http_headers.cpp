/*
 * Turns the text of range and retry headers into numbers, answering null for whatever does not
 * match the expected form exactly. The public functions trim the value, cut it at fixed markers
 * and pass the pieces to small strict readers. Dates take a longer path: one of three layout
 * readers picks out the fields, and checked_date validates them together and converts them to
 * epoch seconds. Nothing is kept between calls.
 */
#include "core/http/http_headers.h"

#include <array>
#include <charconv>
#include <limits>
#include <string>

namespace carrowen::core::http {
namespace {

constexpr std::size_t MAX_DIGITS = 19;  // every such number fits in 63 bits

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Decimal digits only: no sign, no spaces, no leading '+'.
std::optional<std::uint64_t> decimal(std::string_view text) {
    // The limit counts characters, so leading zeros use it up too.
    if (text.empty() || text.size() > MAX_DIGITS) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first non-digit: "12a" would read as 12, with end short of the text.
    // Requiring end to reach the last character refuses it.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Splits "a-b" into two decimals.
std::optional<std::pair<std::uint64_t, std::uint64_t>> span(std::string_view text) {
    const auto dash = text.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto first = decimal(text.substr(0, dash));
    const auto last = decimal(text.substr(dash + 1));
    // Equal ends are fine and mean one byte. "-5" and "5-" fail earlier, because an empty side is
    // no decimal.
    if (!first || !last || *first > *last) return std::nullopt;
    return std::pair{*first, *last};
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, which puts the leap day at the very end. January and February
    // therefore belong to the year before.
    year -= month <= 2;
    // Division truncates toward zero, so negative years are shifted by 399 to round down: January
    // of year 0 becomes year -1 and lands in era -1, year_of_era 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto year_of_era = static_cast<unsigned>(year - era * 400);
    // Days since 1 March. The fraction yields the days before each month: 0 for March, 31 for
    // April, 61 for May.
    const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 1994-11-06: era 4, year_of_era 394, day_of_year 250, day_of_era 144155, giving 584388 +
    // 144155 - 719468 = 9075.
    return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

// The month must be 1 to 12, since it indexes the table; checked_date tests the month index before
// calling.
unsigned days_in_month(std::int64_t year, unsigned month) {
    static constexpr std::array<unsigned, 12> DAYS{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : DAYS[month - 1];
}

// Reads exactly `count` digits starting at `at`; a sign, a space or text that ends too soon gives
// null.
std::optional<unsigned> fixed_digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return value;
}

constexpr std::array<std::string_view, 7> WEEKDAYS{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> WEEKDAY_NAMES{"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                         "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 12> MONTHS{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Returns N when the name is absent, which checked_date recognises as out of range. The comparison
// is case-sensitive.
template <std::size_t N>
std::size_t index_of(const std::array<std::string_view, N>& names, std::string_view name) {
    std::size_t i = 0;
    while (i < N && names[i] != name) ++i;
    return i;
}

// Seconds since the epoch of a date whose parts were read; null when a part is missing,
// out of range, or the weekday disagrees with the date.
std::optional<double> checked_date(std::size_t weekday, std::size_t month_index, std::optional<unsigned> day,
                                   std::optional<std::int64_t> year, std::optional<unsigned> hour,
                                   std::optional<unsigned> minute, std::optional<unsigned> second) {
    // This comes first because the lines below dereference every optional and use the month as an
    // index.
    if (weekday >= WEEKDAYS.size() || month_index >= MONTHS.size() || !day || !year || !hour || !minute || !second) {
        return std::nullopt;
    }
    const auto month = static_cast<unsigned>(month_index + 1);
    // Second 60 is let through for leap seconds and counts as the first second of the next minute.
    if (*day < 1 || *day > days_in_month(*year, month) || *hour > 23 || *minute > 59 || *second > 60) {
        return std::nullopt;
    }
    // Adding 7 below keeps the remainder non-negative for days before 1970. Day 9075 leaves 3, and
    // (3 + 7 + 3) % 7 = 6, Sunday.
    const std::int64_t days = days_from_civil(*year, month, *day);
    // 1970-01-01 was a Thursday (index 3).
    if (static_cast<std::size_t>(((days % 7) + 7 + 3) % 7) != weekday) return std::nullopt;
    return static_cast<double>(days * 86400 + *hour * 3600 + *minute * 60 + *second);
}

// "Sun, 06 Nov 1994 08:49:37 GMT", the form servers send.
std::optional<double> imf_fixdate(std::string_view text) {
    // The length is tested first, so the fixed positions that follow all lie inside the text.
    if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
        text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT") {
        return std::nullopt;
    }
    const auto year = fixed_digits(text, 12, 4);
    return checked_date(index_of(WEEKDAYS, text.substr(0, 3)), index_of(MONTHS, text.substr(8, 3)),
                        fixed_digits(text, 5, 2), year ? std::optional<std::int64_t>(*year) : std::nullopt,
                        fixed_digits(text, 17, 2), fixed_digits(text, 20, 2), fixed_digits(text, 23, 2));
}

// "Sunday, 06-Nov-94 08:49:37 GMT": obsolete, but recipients must still read it. Two-digit
// years below 70 are 20xx.
std::optional<double> rfc850_date(std::string_view text) {
    // Full weekday names differ in length, so positions are counted from after the comma, where
    // the remainder always has 22 characters.
    const auto comma = text.find(", ");
    if (comma == std::string_view::npos) return std::nullopt;
    const std::string_view rest = text.substr(comma + 2);
    if (rest.size() != 22 || rest[2] != '-' || rest[6] != '-' || rest[9] != ' ' || rest[12] != ':' ||
        rest[15] != ':' || rest.substr(18) != " GMT") {
        return std::nullopt;
    }
    const auto short_year = fixed_digits(rest, 7, 2);
    std::optional<std::int64_t> year;
    // 94 becomes 1994, 69 becomes 2069 and 70 becomes 1970.
    if (short_year) year = *short_year + (*short_year < 70 ? 2000 : 1900);
    return checked_date(index_of(WEEKDAY_NAMES, text.substr(0, comma)), index_of(MONTHS, rest.substr(3, 3)),
                        fixed_digits(rest, 0, 2), year, fixed_digits(rest, 10, 2), fixed_digits(rest, 13, 2),
                        fixed_digits(rest, 16, 2));
}

// "Sun Nov  6 08:49:37 1994" (C's asctime; the day padded with a space): obsolete too.
std::optional<double> asctime_date(std::string_view text) {
    if (text.size() != 24 || text[3] != ' ' || text[7] != ' ' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':' || text[19] != ' ') {
        return std::nullopt;
    }
    // A padded day such as " 6" is read as one digit, because fixed_digits refuses the space.
    std::optional<unsigned> day = text[8] == ' ' ? fixed_digits(text, 9, 1) : fixed_digits(text, 8, 2);
    const auto year = fixed_digits(text, 20, 4);
    return checked_date(index_of(WEEKDAYS, text.substr(0, 3)), index_of(MONTHS, text.substr(4, 3)), day,
                        year ? std::optional<std::int64_t>(*year) : std::nullopt, fixed_digits(text, 11, 2),
                        fixed_digits(text, 14, 2), fixed_digits(text, 17, 2));
}

}  // namespace

std::optional<std::uint64_t> next_upload_offset(std::optional<std::string_view> range_header) {
    // No header means no bytes are reported as received, so sending starts at 0. An unreadable
    // header gives null instead, which keeps the two cases apart.
    if (!range_header) return 0;
    const std::string_view value = trim(*range_header);
    if (!value.starts_with("bytes=0-")) return std::nullopt;
    const auto last = decimal(value.substr(8));
    if (!last || *last == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
    // The header names the last byte received, inclusive: "bytes=0-42" means 43 bytes arrived and
    // the next offset is 43.
    return *last + 1;
}

std::optional<ContentRange> parse_content_range(std::string_view text) {
    const std::string_view value = trim(text);
    if (!value.starts_with("bytes ")) return std::nullopt;
    const std::string_view rest = value.substr(6);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view range = rest.substr(0, slash);
    const std::string_view total_text = rest.substr(slash + 1);

    ContentRange result;
    // "*" stands for an unknown total and leaves it unset; any other text must be a number.
    if (total_text != "*") {
        result.total = decimal(total_text);
        if (!result.total) return std::nullopt;
    }
    if (range == "*") {
        if (!result.total) return std::nullopt;
        return result;
    }
    const auto bytes = span(range);
    // The last position is inclusive and must stay below the total: "bytes 0-99/100" passes,
    // "bytes 0-100/100" does not.
    if (!bytes || (result.total && bytes->second >= *result.total)) return std::nullopt;
    result.first = bytes->first;
    result.last = bytes->second;
    return result;
}

// The result is a wait in seconds. `now` must be in epoch seconds, as a date is turned into a wait
// by subtracting it.
std::optional<double> parse_retry_after(std::string_view value, double now) {
    const std::string_view text = trim(value);
    if (const auto seconds = decimal(text)) return static_cast<double>(*seconds);
    auto date = imf_fixdate(text);
    if (!date) date = rfc850_date(text);
    if (!date) date = asctime_date(text);
    // A date already past gives 0 rather than a negative wait. With the date at 784111777 and now
    // at 784111747, the wait is 30.
    if (date) return *date > now ? *date - now : 0.0;
    return std::nullopt;
}

}  // namespace carrowen::core::http
