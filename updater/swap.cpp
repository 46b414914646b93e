/*
 * Replaces an installed file or folder by way of two further paths, one for staging and one for
 * the backup. swap_in first repairs what an earlier run left, then copies, prepares and checks the
 * new version in staging, and only then touches the installed path. No state is kept in memory
 * between runs: which of the three paths exist tells recovery what to do.
 */
#include "updater/swap.h"

#include "updater/install_kind.h"

namespace carrowen::updater {

namespace {

void step(const SwapOptions& options, SwapStep which) {
    if (options.hook) options.hook(which);
}

// Looks at the path itself without following a link, so a dangling link still counts as present.
bool present(const fs::path& path) {
    return fs::exists(fs::symlink_status(path));
}

void copy_file_with_times(const fs::path& from, const fs::path& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::status(from).permissions());
    fs::last_write_time(to, fs::last_write_time(from));
}

}  // namespace

void copy_tree(const fs::path& from, const fs::path& to, const std::function<void(SwapStep)>& hook) {
    const auto status = fs::symlink_status(from);
    if (fs::is_symlink(status)) {
        fs::copy_symlink(from, to);
    } else if (fs::is_directory(status)) {
        fs::create_directory(to);
        for (const auto& entry : fs::directory_iterator(from)) {
            copy_tree(entry.path(), to / entry.path().filename(), hook);
        }
        // Set after the children are copied, since a folder without write permission could not be
        // filled.
        fs::permissions(to, status.permissions());
    } else {
        copy_file_with_times(from, to);
    }
    if (hook) hook(SwapStep::Copying);
}

void recover_interrupted_swap(const fs::path& installed) {
    const fs::path backup = backup_path_for(installed);
    // With an installed copy present, the backup is the old version from an earlier swap and stays
    // where it is.
    if (!present(installed) && present(backup)) fs::rename(backup, installed);
    const fs::path staging = staging_path_for(installed);
    if (present(staging)) fs::remove_all(staging);
}

void swap_in(const fs::path& installed, const fs::path& source, const SwapOptions& options) {
    recover_interrupted_swap(installed);
    const fs::path staging = staging_path_for(installed);
    const fs::path backup = backup_path_for(installed);

    copy_tree(source, staging, options.hook);
    if (options.prepare) options.prepare(staging);
    if (options.verify) options.verify(staging);
    step(options, SwapStep::Staged);

    // Only a backup beside an installed copy is left over; recovery above put back one
    // that was the only copy.
    if (present(backup)) fs::remove_all(backup);
    step(options, SwapStep::BackupCleared);

    if (fs::is_directory(fs::symlink_status(staging))) {
        if (options.use_exchange && exchange_paths(installed, staging)) {
            // The old copy is now at the staging path; it becomes the backup.
            step(options, SwapStep::Placed);
            fs::rename(staging, backup);
            step(options, SwapStep::MovedAside);
            return;
        }
        // Renaming onto a folder that has contents fails, which is why the backup path had to be
        // cleared first.
        fs::rename(installed, backup);
        step(options, SwapStep::MovedAside);
        fs::rename(staging, installed);
        step(options, SwapStep::Placed);
        return;
    }
    // A file: keep the old one by a second name, then replace the name in one rename.
    std::error_code link_error;
    // Where no hard link can be made, a copy serves as the backup. Either way the installed name
    // stays occupied until the rename replaces it.
    fs::create_hard_link(installed, backup, link_error);
    if (link_error) copy_file_with_times(installed, backup);
    step(options, SwapStep::MovedAside);
    fs::rename(staging, installed);
    step(options, SwapStep::Placed);
}

}  // namespace carrowen::updater
