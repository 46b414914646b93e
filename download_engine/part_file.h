#pragma once
// A file being written by a download. Write failures raise std::system_error with the
// system's error code, so that a full disk or a denied write can be told apart.

#include <cstdio>
#include <filesystem>
#include <string_view>

namespace carrowen::download {

class PartFile {
public:
    enum class Mode { Truncate, Append };
    PartFile(const std::filesystem::path& path, Mode mode);
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    void write(std::string_view data);
    // Empties the file and writes from its start again.
    void truncate();
    // Flushes to the disk and closes; raises when the data did not reach it.
    void close();

private:
    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
};

// Creates `path` empty (an existing file is emptied).
void write_empty_file(const std::filesystem::path& path);

}  // namespace carrowen::download
