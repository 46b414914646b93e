#pragma once
// A file opened so that, while this object lives, no program can write to it, replace it
// or delete it: what was checked is what runs. Windows opens it sharing read access only
// (a rename, a delete or a write then fails for everyone else); POSIX has no such lock
// and only keeps it open, which is why the file sits in a folder only its owner may enter.

#include <filesystem>

namespace carrowen::platform {

class HeldFile {
public:
    // Throws std::system_error when the file cannot be opened this way (Windows: someone
    // else has it open for writing).
    explicit HeldFile(std::filesystem::path path);
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The system's handle: a HANDLE on Windows, a file descriptor elsewhere.
    void* native() const { return handle_; }

private:
    std::filesystem::path path_;
    void* handle_ = nullptr;
};

}  // namespace carrowen::platform
