/*
 * Turns byte counts, file counts, durations and speeds into display text, without any shared
 * state. Most functions choose a unit by comparing the unrounded value with a limit, then scale it
 * and append the unit. Fixed decimals come from fixed_text, so they are rounded alike and no
 * locale can change the decimal point. Speeds of finished work go on to format_speed_mbps, times
 * left to format_time.
 */
#include "core/transfer/transfer_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace carrowen::core {
namespace {

constexpr double KB = 1024.0;
constexpr double MB = 1048576.0;
constexpr double GB = 1073741824.0;
constexpr double TB = 1099511627776.0;

}  // namespace

// Fixed-point text of the exact binary value, rounded to nearest with ties to even
// like printf, but independent of the process locale (Qt may change it).
std::string fixed_text(double value, int decimals) {
    // The largest double has 309 digits before the point, so 400 characters also leave room for a
    // sign, the point and the few decimals used here.
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, decimals);
    if (result.ec != std::errc{}) return "nan";
    std::string text(buffer.data(), result.ptr);
    // A tiny negative value would otherwise read "-0".
    if (text.starts_with('-') && text.find_first_not_of("0.", 1) == std::string::npos) text.erase(0, 1);
    return text;
}

namespace {

std::string fixed(double value, int decimals) { return fixed_text(value, decimals); }

// Shortest text that reads back as `value`: whole counts come out without decimals.
std::string shortest(double value) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (result.ec != std::errc{}) return "nan";
    return std::string(buffer.data(), result.ptr);
}

}  // namespace

std::string friendly_size(std::optional<double> bytes) {
    const double n = bytes.value_or(0.0);
    if (n == 0.0) return "0 B";
    struct Unit {
        const char* name;
        double step;
    };
    static constexpr std::array<Unit, 5> units{{{"B", 1.0}, {"KB", KB}, {"MB", MB}, {"GB", GB}, {"TB", TB}}};
    // Climbs while the amount is at least 1024 of the current unit: 1536 stops at KB, where 1.5 is
    // rounded to "2 KB".
    std::size_t index = 0;
    while (index + 1 < units.size() && !(n < units[index].step * 1024.0)) ++index;
    const Unit& unit = units[index];
    const double value = n / unit.step;
    if (index < 2 || !(value < 100.0)) return fixed(value, 0) + " " + unit.name;
    std::string text = fixed(value, 1);
    if (text.ends_with(".0")) text.resize(text.size() - 2);
    return text + " " + unit.name;
}

std::string files_text(std::int64_t count) {
    // Negating after the cast to unsigned keeps the smallest int64 from overflowing.
    const std::string digits = std::to_string(count < 0 ? -static_cast<std::uint64_t>(count)
                                                        : static_cast<std::uint64_t>(count));
    std::string grouped = count < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where the digits left are a multiple of three: in 1234 that is before the
        // 2.
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped + (count == 1 ? " file" : " files");
}

std::string format_bytes(double bytes) {
    // Limits apply before rounding, so 1048575 bytes still count as KB and read "1024.00 KB".
    if (bytes < KB) return shortest(bytes) + " B";
    if (bytes < MB) return fixed(bytes / KB, 2) + " KB";
    if (bytes < GB) return fixed(bytes / MB, 2) + " MB";
    if (bytes < TB) return fixed(bytes / GB, 2) + " GB";
    return fixed(bytes / TB, 2) + " TB";
}

std::string format_time(double seconds) {
    // Cut, not rounded, so 59.9 gives 59 and never "60 seconds".
    if (seconds < 60.0) return fixed(std::trunc(seconds), 0) + " seconds";
    if (seconds < 3600.0) return fixed(seconds / 60.0, 1) + " minutes";
    return fixed(seconds / 3600.0, 1) + " hours";
}

std::string format_speed_mbps(double bytes_per_second) {
    // Written as a negation so that NaN ends here too.
    if (!(bytes_per_second > 0.0)) return "0 Mbps";
    const double mbps = bytes_per_second * 8.0 / 1000000.0;
    if (mbps < 0.01) return "< 0.01 Mbps";
    if (mbps < 1.0) return fixed(mbps, 2) + " Mbps";
    if (mbps < 100.0) return fixed(mbps, 1) + " Mbps";
    return fixed(mbps, 0) + " Mbps";
}

std::string mbps_text(double bytes, double seconds) {
    if (!(seconds > 0.0)) return "-";
    return format_speed_mbps(bytes / seconds);
}

std::string eta_text(double remaining_bytes, double rate, bool paused) {
    if (paused) return "Paused";
    // Checked before the rate, so a job with nothing left does not read "Calculating..."; the rate
    // check then keeps zero out of the division.
    if (remaining_bytes <= 0.0) return "Finishing...";
    if (rate <= 0.0) return "Calculating...";
    return format_time(remaining_bytes / rate);
}

}  // namespace carrowen::core
