#pragma once
// The single command line Windows hands a new process, built from an argument vector so
// that the program's C runtime (and CommandLineToArgvW) splits it back into exactly those
// arguments: spaces, tabs, quotes and backslashes before a quote or at the end included.
// Pure text work, so it is checked on every system.

#include <string>
#include <vector>

namespace carrowen::platform {

// `argv` in UTF-8; the result too (the quoting characters are all ASCII).
std::string windows_command_line(const std::vector<std::string>& argv);

}  // namespace carrowen::platform
