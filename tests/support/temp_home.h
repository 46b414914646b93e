#pragma once
// A fresh temporary folder used as HOME (and APPDATA) for one test, removed afterwards.

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/test_env.h"

namespace carrowen::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Points HOME and APPDATA (and on Windows USERPROFILE, where the home folder is read) at a
// new temporary folder for the lifetime of the object and restores them afterwards.
class ScopedHome {
public:
    ScopedHome();
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
    ScopedEnv home_;
    ScopedEnv appdata_;
    std::optional<ScopedEnv> profile_;
};

// Closes the program's log file until its next entry. Windows keeps a file that is open,
// even a deleted one, in its folder, and the folder then cannot go.
void release_log_file();

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

// `path` below `root`, worked out on the names alone, as UTF-8 with '/' between the names
// on every system: what tests compare against.
std::string relative_text(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace carrowen::testing
