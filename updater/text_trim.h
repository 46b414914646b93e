#pragma once
// White space cut from both ends of a command's output.

#include <string>
#include <string_view>

namespace carrowen::updater {

inline std::string trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(space);
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace carrowen::updater
