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
    if (text.empty() || text.size() > MAX_DIGITS) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Splits "a-b" into two decimals.
std::optional<std::pair<std::uint64_t, std::uint64_t>> span(std::string_view text) {
    const auto dash = text.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto first = decimal(text.substr(0, dash));
    const auto last = decimal(text.substr(dash + 1));
    if (!first || !last || *first > *last) return std::nullopt;
    return std::pair{*first, *last};
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto year_of_era = static_cast<unsigned>(year - era * 400);
    const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

unsigned days_in_month(std::int64_t year, unsigned month) {
    static constexpr std::array<unsigned, 12> DAYS{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : DAYS[month - 1];
}

std::optional<unsigned> fixed_digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return value;
}

// "Sun, 06 Nov 1994 08:49:37 GMT" as seconds since the epoch.
std::optional<double> imf_fixdate(std::string_view text) {
    static constexpr std::array<std::string_view, 7> WEEKDAYS{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static constexpr std::array<std::string_view, 12> MONTHS{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
        text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT") {
        return std::nullopt;
    }
    std::size_t weekday = 0;
    while (weekday < WEEKDAYS.size() && WEEKDAYS[weekday] != text.substr(0, 3)) ++weekday;
    unsigned month = 0;
    while (month < MONTHS.size() && MONTHS[month] != text.substr(8, 3)) ++month;
    const auto day = fixed_digits(text, 5, 2);
    const auto year = fixed_digits(text, 12, 4);
    const auto hour = fixed_digits(text, 17, 2);
    const auto minute = fixed_digits(text, 20, 2);
    const auto second = fixed_digits(text, 23, 2);
    if (weekday == WEEKDAYS.size() || month == MONTHS.size() || !day || !year || !hour || !minute || !second) {
        return std::nullopt;
    }
    ++month;
    if (*day < 1 || *day > days_in_month(*year, month) || *hour > 23 || *minute > 59 || *second > 60) {
        return std::nullopt;
    }
    const std::int64_t days = days_from_civil(*year, month, *day);
    // The weekday must agree with the date; 1970-01-01 was a Thursday (index 3).
    if (static_cast<std::size_t>(((days % 7) + 7 + 3) % 7) != weekday) return std::nullopt;
    return static_cast<double>(days * 86400 + *hour * 3600 + *minute * 60 + *second);
}

}  // namespace

std::optional<std::uint64_t> next_upload_offset(std::optional<std::string_view> range_header) {
    if (!range_header) return 0;
    const std::string_view value = trim(*range_header);
    if (!value.starts_with("bytes=0-")) return std::nullopt;
    const auto last = decimal(value.substr(8));
    if (!last || *last == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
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
    if (total_text != "*") {
        result.total = decimal(total_text);
        if (!result.total) return std::nullopt;
    }
    if (range == "*") {
        if (!result.total) return std::nullopt;
        return result;
    }
    const auto bytes = span(range);
    if (!bytes || (result.total && bytes->second >= *result.total)) return std::nullopt;
    result.first = bytes->first;
    result.last = bytes->second;
    return result;
}

std::optional<double> parse_retry_after(std::string_view value, double now) {
    const std::string_view text = trim(value);
    if (const auto seconds = decimal(text)) return static_cast<double>(*seconds);
    if (const auto date = imf_fixdate(text)) return *date > now ? *date - now : 0.0;
    return std::nullopt;
}

}  // namespace carrowen::core::http
