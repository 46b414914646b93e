#include "core/auth/file_text.h"

#include "base/file_read.h"

namespace carrowen::core::auth {

std::optional<std::string> read_file_bytes(const std::filesystem::path& path) {
    // Shared: the token file is replaced by a save on another thread.
    return read_file_shared(path).text;
}

}  // namespace carrowen::core::auth
