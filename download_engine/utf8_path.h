#pragma once
// Paths travel as UTF-8 text through the engine and the page; these convert at the file
// system's edge, so names outside the system code page survive on Windows too.

#include <filesystem>
#include <string>
#include <string_view>

namespace carrowen::download {

inline std::filesystem::path to_path(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string to_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace carrowen::download
