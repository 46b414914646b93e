#pragma once
// Test-case names for CTest: table values reduced to plain characters, since backslashes,
// quotes and stray bytes do not survive the trip through test discovery.

#include <string>
#include <string_view>

namespace carrowen::app_logger::test {

inline std::string printable(std::string_view text) {
    if (text.empty()) return "(empty)";
    std::string out;
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || std::string_view(" .,:;_@/-+=()").find(c) !=
                                                         std::string_view::npos;
        out += plain ? c : '_';
    }
    return out;
}

}  // namespace carrowen::app_logger::test
