#pragma once
// Lays a record out as "<date> <time>.<ms> <level> [<thread>] <logger>: <message>",
// followed by the exception's trace, then scrubs the whole entry.

#include <string>

#include "app_logger/logger.h"

namespace carrowen::app_logger {

class RedactingFormatter {
public:
    // The laid-out entry before scrubbing ("\n" between lines, none at the end).
    static std::string layout(const Record& record);
    // layout(), then mask, then redact.
    static std::string format(const Record& record);
};

// Local time as "YYYY-MM-DD HH:MM:SS.mmm", the milliseconds cut, not rounded.
std::string format_timestamp(std::chrono::system_clock::time_point time);

}  // namespace carrowen::app_logger
