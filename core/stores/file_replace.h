#pragma once
// Writing a store file in one step: a temporary file beside it, then a rename onto it.
// On Windows the rename fails while a reader (a virus scanner, an indexer, a second
// program instance) briefly holds the target open, so the rename is retried for a moment.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

namespace carrowen::core {

enum class WriteMode {
    normal,
    // Survives a power cut: the data is on the disk before the rename, and the rename
    // itself is on the disk before the write counts as done.
    durable,
};

// Renames `source` onto `target` in one step; the platform's error when it did not.
using FileReplacer = std::function<std::error_code(const std::filesystem::path& source,
                                                  const std::filesystem::path& target,
                                                  WriteMode mode)>;

// The platform's replace: rename (and, when durable, a sync of the folder) on POSIX; on
// Windows a rename with POSIX semantics, which open readers of the target do not stop when
// they allowed deletion (base/file_read.h), else MoveFileEx (with MOVEFILE_WRITE_THROUGH
// when durable) where the system or volume cannot do that.
std::error_code replace_file(const std::filesystem::path& source,
                             const std::filesystem::path& target, WriteMode mode);

// Win32 error codes that mean another process holds the file for a moment.
bool is_sharing_error_code(unsigned long win32_error);
// True for a sharing error of this platform (never on POSIX, where a rename does not
// care about open readers).
bool is_sharing_error(const std::error_code& error);

// How long a replace that meets sharing errors is tried again, and the pause between tries.
inline constexpr double REPLACE_RETRY_SECONDS = 1.0;
inline constexpr double REPLACE_RETRY_PAUSE = 0.05;

// Runs `attempt` until it succeeds, fails with an error `transient` does not accept, or
// about REPLACE_RETRY_SECONDS of clock time were spent; the last error, or none.
std::error_code retry_transient(const std::function<std::error_code()>& attempt,
                                const std::function<bool(const std::error_code&)>& transient);

// Writes `text` to "<path>.tmp" (synced to the disk when durable) and replaces `path` by
// it through `replace`, retried on sharing errors. The error text, or nothing when
// `path` now holds `text`.
std::optional<std::string> write_file_replacing(const std::filesystem::path& path,
                                                const std::string& text, WriteMode mode,
                                                const FileReplacer& replace = replace_file,
                                                const std::function<bool(const std::error_code&)>&
                                                    transient = is_sharing_error);

// Test control: while alive, every write_file_replacing calls `hook` with the target once
// the temporary file is complete and before the rename, so a test can cut the process
// right there (the moment a power cut does the most harm).
class ScopedBeforeReplace {
public:
    explicit ScopedBeforeReplace(std::function<void(const std::filesystem::path& target)> hook);
    ~ScopedBeforeReplace();
    ScopedBeforeReplace(const ScopedBeforeReplace&) = delete;
    ScopedBeforeReplace& operator=(const ScopedBeforeReplace&) = delete;

private:
    std::function<void(const std::filesystem::path&)> previous_;
};

}  // namespace carrowen::core
