#pragma once
// A file being written by a download, on the disk.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

#include "download_engine/ports.h"

namespace carrowen::download {

class PartFile : public WritableFile {
public:
    enum class Mode { Truncate, Append };
    PartFile(const std::filesystem::path& path, Mode mode);
    ~PartFile() override;
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    void write(std::string_view data) override;
    void truncate() override;
    void close() override;

private:
    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
};

// Through `files`, or on the disk without one.
std::unique_ptr<WritableFile> open_file(FileOpener* files, const std::filesystem::path& path, bool append);

}  // namespace carrowen::download
