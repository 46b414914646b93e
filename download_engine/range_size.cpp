/*
 * Picks the range length by file size; each limit is exclusive, so exactly 1 GiB gets 512 MiB
 * ranges.
 */
#include "download_engine/range_size.h"

namespace carrowen::download {

std::int64_t range_size(std::int64_t file_size) {
    constexpr std::int64_t MiB = 1'048'576;
    constexpr std::int64_t GiB = 1024 * MiB;
    if (file_size > 10 * GiB) return 2 * GiB;
    if (file_size > GiB) return GiB;
    if (file_size > 500 * MiB) return 512 * MiB;
    return 256 * MiB;
}

}  // namespace carrowen::download
