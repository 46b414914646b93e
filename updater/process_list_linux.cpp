// Linux: the process list is /proc. The kernel's short name (comm) holds at most 15
// characters, so longer names are compared against the executable's file name too.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "updater/process_wait.h"

namespace carrowen::updater {

namespace fs = std::filesystem;

namespace {

std::string first_line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string exe_name(const fs::path& exe) {
    std::error_code error;
    const fs::path target = fs::read_symlink(exe, error);
    return error ? std::string() : target.filename().string();
}

std::string argv0_name(const fs::path& cmdline) {
    std::ifstream in(cmdline, std::ios::binary);
    std::string first;
    std::getline(in, first, '\0');
    return fs::path(first).filename().string();
}

}  // namespace

bool process_running(const std::string& name) {
    const std::string self = std::to_string(getpid());
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string pid = it->path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
        const std::string comm = first_line(it->path() / "comm");
        if (comm.empty()) continue;  // ended meanwhile, or not ours to read
        if (same_process_name(comm, name)) return true;
        if (name.size() > comm.size() && (same_process_name(exe_name(it->path() / "exe"), name) ||
                                          same_process_name(argv0_name(it->path() / "cmdline"), name))) {
            return true;
        }
    }
    return false;
}

}  // namespace carrowen::updater
