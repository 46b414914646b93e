#pragma once
// Reading a file that another thread or program may replace at the same moment (the
// stores, the upload journal, the pending update, the log). On Windows a file opened the
// usual way (std::ifstream, fopen) cannot be renamed onto or deleted until it is closed, so
// a reader would make the writer's replace fail; this opens it allowing exactly that.
// A reader then sees the old file or the new one whole, never a mix.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

namespace carrowen {

struct FileText {
    std::optional<std::string> text;  // none: the file could not be opened or read
    std::error_code error;            // why, when there is no text
    bool opened = false;              // false: it failed at opening (missing, refused)
};

// The last `limit` bytes of `path` (all of it when it is not longer).
FileText read_file_shared(const std::filesystem::path& path,
                          std::uintmax_t limit = std::numeric_limits<std::uintmax_t>::max());

}  // namespace carrowen
