#pragma once
// Links to folders as the walks of a local tree see them. std::filesystem on Windows
// (libstdc++) reads no link at all: a symbolic link or a junction looks like the folder it
// leads to, and canonical() does not resolve it. These ask the system there.

#include <filesystem>
#include <system_error>

namespace carrowen {

// Whether `path` itself is a link to somewhere else: a symbolic link, or on Windows also
// a junction. Cloud placeholders and other reparse points are not links. False when
// `path` cannot be read.
bool is_link(const std::filesystem::path& path);

// The folder `path` leads to with every link on the way followed, the same for every road
// to one folder; `error` is set when it cannot be found.
std::filesystem::path folder_identity(const std::filesystem::path& path, std::error_code& error);

}  // namespace carrowen
