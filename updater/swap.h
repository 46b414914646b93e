#pragma once
// Putting a new copy in the installed copy's place so that at every instant one complete
// version stands at the installed path:
//   1. the new copy is assembled in full beside it ("<installed>.new"),
//   2. a folder trades places with the installed one in one atomic exchange (a file
//      replaces it by one rename, the old one kept by a hard link), the old copy ending
//      at "<installed>.old".
// Where the file system cannot exchange folders, the installed one is renamed aside and
// the new one renamed in; a process killed between the two renames leaves only the
// backup, which recover_interrupted_swap puts back on the next run.

#include <filesystem>
#include <functional>

namespace carrowen::updater {

namespace fs = std::filesystem;

enum class SwapStep {
    Copying,        // after each entry copied into the staging copy
    Staged,         // the staging copy is complete
    BackupCleared,  // a backup left from an earlier update is gone
    MovedAside,     // the installed copy is at the backup path (or linked there)
    Placed,         // the new copy stands at the installed path
};

struct SwapOptions {
    // Called at each step; tests stop or fail the swap here.
    std::function<void(SwapStep)> hook;
    // Run on the complete staging copy before it takes the installed copy's place.
    std::function<void(const fs::path& staged)> prepare;
    // Run on the prepared staging copy last, right before it takes the installed copy's
    // place: the checks see exactly what will stand there. Throws to refuse it.
    std::function<void(const fs::path& staged)> verify;
    // False forces the two-rename path for folders.
    bool use_exchange = true;
};

// An earlier swap cut short: when nothing stands at `installed` and its backup does, the
// backup goes back; a leftover staging copy is removed. Raises file-system errors.
void recover_interrupted_swap(const fs::path& installed);

// Stages `source` (a folder or a file) and swaps it in at `installed`; the previous copy
// stays at the backup path. Raises file-system errors; whatever point it fails at, the
// installed path holds the old or the new copy (or, on the two-rename path, the backup
// holds the old one for recover_interrupted_swap).
void swap_in(const fs::path& installed, const fs::path& source, const SwapOptions& options);

// Copies a file or a folder tree: symbolic links as links, files with their permission
// bits and modification times.
void copy_tree(const fs::path& from, const fs::path& to, const std::function<void(SwapStep)>& hook = {});

// Exchanges two existing paths in one step. False when the file system or the system
// cannot (the caller falls back); other failures raise.
bool exchange_paths(const fs::path& a, const fs::path& b);

}  // namespace carrowen::updater
