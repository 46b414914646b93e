/*
 * Joins time, level, thread, logger name, message and trace into one text first and scrubs that
 * text as a whole, so names and trace lines get the same treatment as the message.
 */
#include "app_logger/line_formatter.h"

#include <cstdio>
#include <ctime>

#include "app_logger/exception_text.h"
#include "app_logger/scrubbing.h"
#include "base/local_time.h"

namespace carrowen::app_logger {

std::string format_timestamp(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto since_epoch = time.time_since_epoch();
    // floor rounds toward the past, so the remainder stays within 0 to 999 ms even before 1970:
    // -0.25 s gives -1 s and 750 ms.
    const auto whole = floor<seconds>(since_epoch);
    const auto millis = duration_cast<milliseconds>(since_epoch - whole).count();
    const std::time_t t = static_cast<std::time_t>(whole.count());
    const std::tm local = local_time(t);
    char buffer[40];
    const size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    std::string out(buffer, n);
    char ms[8];
    std::snprintf(ms, sizeof ms, ".%03d", static_cast<int>(millis));
    return out + ms;
}

std::string RedactingFormatter::layout(const Record& record) {
    std::string level = level_name(record.level);
    // The test keeps the unsigned subtraction from wrapping for CRITICAL with its 8 letters; INFO
    // gets 3 spaces.
    if (level.size() < 7) level.append(7 - level.size(), ' ');
    std::string entry = format_timestamp(record.time);
    entry += ' ';
    entry += level;
    entry += " [";
    entry += record.thread_name;
    entry += "] ";
    entry += record.logger_name;
    entry += ": ";
    entry += record.message;
    if (record.error) {
        entry += '\n';
        entry += exception_trace(record.error);
    }
    return entry;
}

std::string RedactingFormatter::format(const Record& record) { return scrub(layout(record)); }

}  // namespace carrowen::app_logger
