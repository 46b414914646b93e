// Exchanging two paths in one step where the system offers it: renameat2 on Linux,
// renamex_np on macOS. Windows has no such call for folders.
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "updater/swap.h"

#if defined(__linux__)
#include <fcntl.h>
#elif defined(__APPLE__)
#include <stdio.h>
#endif

namespace carrowen::updater {

bool exchange_paths(const fs::path& a, const fs::path& b) {
#if defined(__linux__)
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
#elif defined(__APPLE__)
    if (::renamex_np(a.c_str(), b.c_str(), RENAME_SWAP) == 0) return true;
#else
    (void)a;
    (void)b;
    return false;
#endif
#if defined(__linux__) || defined(__APPLE__)
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP || errno == EOPNOTSUPP) return false;
    throw fs::filesystem_error("cannot exchange", a, b, std::error_code(errno, std::generic_category()));
#endif
}

}  // namespace carrowen::updater
