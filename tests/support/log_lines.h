#pragma once
// The log file's own line break, for expectations on its bytes: CR LF on Windows, LF
// elsewhere, after every entry and inside one alike.

#include <string>

namespace carrowen::testing {

#ifdef _WIN32
inline constexpr char LOG_LINE_BREAK[] = "\r\n";
#else
inline constexpr char LOG_LINE_BREAK[] = "\n";
#endif

// `text` with each line feed written as the log file writes it.
inline std::string log_lines(const std::string& text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (const char c : text) {
        if (c == '\n') out += LOG_LINE_BREAK;
        else out += c;
    }
    return out;
}

}  // namespace carrowen::testing
