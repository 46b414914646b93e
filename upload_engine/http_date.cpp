/*
 * Turns the text of an HTTP date into seconds since the Unix epoch, or null when a part doesn't
 * fit. The text is split into tokens, a leading weekday is dropped, and the kind of the first
 * remaining token decides between month-first and day-first order. An optional zone may follow,
 * and nothing after it. The helpers keep no state and report failure by false or 0.
 */
#include "upload_engine/http_date.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace carrowen::upload {
namespace {

constexpr std::array<std::string_view, 12> MONTHS = {"jan", "feb", "mar", "apr", "may", "jun",
                                                     "jul", "aug", "sep", "oct", "nov", "dec"};

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Years run from March here, so a leap day falls at the end of its year and January and
    // February belong to the year before.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 1994-11-06 has doy 245 + 6 - 1 = 250, yoe 394 and doe 144155, so 4 * 146097 + 144155 -
    // 719468 gives day 9075.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Runs of separators yield no empty tokens, so the double blank in "Nov  6" does no harm. The
// dashes of "06-Nov-94" vanish, since no token before them holds a colon.
std::vector<std::string> tokens(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    for (char c : text) {
        if (c == ' ' || c == ',' || c == '-' || c == '\t') {
            if (!current.empty()) out.push_back(current);
            current.clear();
            // Keep the sign of a numeric zone offset as its own token.
            if (c == '-' && !out.empty() && out.back().find(':') != std::string::npos) out.push_back("-");
        } else if (c == '+') {
            if (!current.empty()) out.push_back(current);
            current.clear();
            out.push_back("+");
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) out.push_back(current);
    return out;
}

bool number(const std::string& text, int& out) {
    // Four digits at most also keep the sum far from overflowing an int.
    if (text.empty() || text.size() > 4) return false;
    out = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

// 1 to 12, or 0 for no month; only the first three letters count, in any case.
int month(const std::string& text) {
    if (text.size() < 3) return 0;
    std::string key;
    for (int i = 0; i < 3; ++i) key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(text[i]))));
    for (std::size_t i = 0; i < MONTHS.size(); ++i)
        if (MONTHS[i] == key) return static_cast<int>(i) + 1;
    return 0;
}

bool clock_time(const std::string& text, int& h, int& mi, int& s) {
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
    // Second 60 is let through for leap seconds and simply runs into the next minute.
    return number(text.substr(0, 2), h) && number(text.substr(3, 2), mi) && number(text.substr(6, 2), s) &&
           h < 24 && mi < 60 && s <= 60;
}

bool is_weekday(const std::string& text) {
    return !text.empty() && std::isalpha(static_cast<unsigned char>(text[0])) && month(text) == 0;
}

}  // namespace

std::optional<double> parse_http_date(std::string_view text) {
    std::vector<std::string> t = tokens(text);
    if (!t.empty() && is_weekday(t[0])) t.erase(t.begin());
    int day = 0, mon = 0, year = 0, h = 0, mi = 0, s = 0;
    std::size_t rest = 0;
    if (t.size() >= 4 && month(t[0]) != 0) {  // asctime: Nov 6 08:49:37 1994
        mon = month(t[0]);
        if (!number(t[1], day) || !clock_time(t[2], h, mi, s) || !number(t[3], year)) return std::nullopt;
        rest = 4;
    } else if (t.size() >= 4) {  // 06 Nov 1994 08:49:37 / 06 Nov 94 08:49:37
        mon = month(t[1]);
        if (mon == 0 || !number(t[0], day) || !number(t[2], year) || !clock_time(t[3], h, mi, s))
            return std::nullopt;
        // Two-digit years pivot at 70: 94 becomes 1994, 69 becomes 2069.
        if (t[2].size() == 2) year += year < 70 ? 2000 : 1900;
        rest = 4;
    } else {
        return std::nullopt;
    }
    if (day < 1 || day > 31) return std::nullopt;
    double offset = 0;
    if (rest < t.size()) {
        std::string zone = t[rest];
        for (auto& c : zone) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (zone == "+" || zone == "-") {
            int hhmm = 0;
            if (rest + 1 >= t.size() || t[rest + 1].size() != 4 || !number(t[rest + 1], hhmm)) return std::nullopt;
            // "+0130" gives 1 * 3600 + 30 * 60 = 5400, subtracted below because local time is
            // ahead of UTC.
            offset = (hhmm / 100 * 3600 + hhmm % 100 * 60) * (zone == "+" ? 1 : -1);
            rest += 2;
        } else if (zone == "GMT" || zone == "UTC" || zone == "Z" || zone == "UT") {
            rest += 1;
        } else {
            return std::nullopt;
        }
    }
    // A leftover token makes the whole date invalid.
    if (rest != t.size()) return std::nullopt;
    const std::int64_t days = days_from_civil(year, static_cast<unsigned>(mon), static_cast<unsigned>(day));
    return static_cast<double>(days * 86400 + h * 3600 + mi * 60 + s) - offset;
}

}  // namespace carrowen::upload
