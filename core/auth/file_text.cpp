/*
 * Reads a whole file in binary blocks, so line endings arrive unchanged; an empty file gives an
 * empty string, not nullopt.
 */
#include "core/auth/file_text.h"

#include <fstream>

namespace carrowen::core::auth {

std::optional<std::string> read_file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string out;
    // The last, shorter read fails yet still delivers bytes, so gcount is asked too.
    char block[8192];
    while (in.read(block, sizeof block) || in.gcount() > 0) out.append(block, static_cast<size_t>(in.gcount()));
    if (in.bad()) return std::nullopt;
    return out;
}

}  // namespace carrowen::core::auth
