#pragma once
// The texts the page and the log show for sizes, durations and speeds. The wording is
// part of the page's contract, so every function returns exactly one fixed form.

#include <cstdint>
#include <optional>
#include <string>

namespace carrowen::core {

// `value` with exactly `decimals` decimals ("12.3"), rounded as printf rounds, whatever
// the process locale; never "-0".
std::string fixed_text(double value, int decimals);

// Short size for page subtitles ("512 B", "2 KB", "45 MB", "3.6 GB"); null gives "0 B".
std::string friendly_size(std::optional<double> bytes);

// "1 file", "0 files", "1,234 files".
std::string files_text(std::int64_t count);

// Size with two decimals for log lines ("1023 B", "1.00 KB", "1024.00 KB").
std::string format_bytes(double bytes);

// "59 seconds", "1.5 minutes", "72.0 hours".
std::string format_time(double seconds);

// Decimal megabits per second ("0 Mbps", "< 0.01 Mbps", "0.01 Mbps", "1.0 Mbps", "100 Mbps").
std::string format_speed_mbps(double bytes_per_second);

// Speed of a finished piece of work, or "-" when no time passed.
std::string mbps_text(double bytes, double seconds);

// "Paused", "Finishing...", "Calculating..." or the time left.
std::string eta_text(double remaining_bytes, double rate, bool paused = false);

}  // namespace carrowen::core
