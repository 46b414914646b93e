#pragma once
// A Drive folder with every shape a download must handle at once: subfolders, a shortcut
// to a file elsewhere, a Google Doc, and one file larger than a download range, so that it
// comes down in more than one request.

#include <cstdint>
#include <string>

namespace carrowen::fakes {

class FakeDrive;

// The size of the large file: one download range (the smallest, 256 MiB) and a little more.
inline constexpr std::uint64_t DOWNLOAD_CHECK_LARGE_SIZE = 256ull * 1024 * 1024 + 64 * 1024;

// Adds the folder "Download check" under My Drive; returns its id.
std::string seed_download_check(FakeDrive& drive);

}  // namespace carrowen::fakes
