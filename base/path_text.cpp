/*
 * Copies UTF-8 bytes unchanged between char and char8_t strings, leaving any conversion to the
 * native encoding to std::filesystem.
 */
#include "base/path_text.h"

namespace carrowen {

std::string path_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path path_from_text(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace carrowen
