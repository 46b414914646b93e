/*
 * Installs a new application copy and reports the outcome as a bool, with errors logged rather
 * than raised. A zipped bundle is unpacked first; the source is then staged, prepared, checked and
 * swapped in by swap_in, under retry. The checks run inside the swap through a callback, and a
 * refusal leaves it as an exception of its own type. A refusal or an error during the swap ends in
 * put_back, which restores the installed path from its backup if needed.
 */
#include "updater/replace_app.h"

#include "app_config/app_config.h"
#include "app_logger/exception_text.h"
#include "app_logger/logger.h"
#include "base/clock.h"
#include "base/path_text.h"
#include "updater/bundle_version.h"
#include "updater/executable_signature.h"
#include "updater/mac_bundle_prep.h"
#include "updater/mac_signature.h"
#include "updater/retry.h"
#include "updater/zip_extract.h"

namespace carrowen::updater {

namespace {

// Windows may hold the old executable for a moment after its process ended.
constexpr double BACKUP_RELEASE_SECONDS = 0.5;

// Removes the unpacked archive whichever way replace_app is left. It can go after a success too,
// because swap_in copies the source rather than moving it.
class ExtractionFolder {
public:
    ~ExtractionFolder() {
        if (folder_.empty()) return;
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    void set(fs::path folder) { folder_ = std::move(folder); }

private:
    fs::path folder_;
};

// The staged copy did not pass its checks (already logged): not a file error to retry.
struct Rejected {};

bool staged_copy_passes(const fs::path& staged, const fs::path& installed, const ReplaceOptions& options) {
    if (options.kind == InstallKind::Executable) {
        const auto& check = options.verify_executable ? options.verify_executable : verify_executable_signature;
        return check(staged, installed);
    }
    if (!verify_mac_bundle(staged, installed, options.mac_trust)) return false;
    const std::string running = options.running_version.empty() ? app_config::APP_VERSION : options.running_version;
    if (const auto refusal = downgrade_refusal(staged, installed, running)) {
        app_logger::get_logger("updater").error("Update refused: " + *refusal);
        return false;
    }
    return true;
}

// Runs while a failure is already being handled, so its own errors are logged and not raised: the
// caller still gets false.
void put_back(const fs::path& installed) {
    try {
        recover_interrupted_swap(installed);
    } catch (...) {
        app_logger::get_logger("updater").exception("Could not put back " + path_text(installed));
    }
}

}  // namespace

bool replace_app(const fs::path& installed, const fs::path& new_path, const ReplaceOptions& options) {
    auto& log = app_logger::get_logger("updater");
    ExtractionFolder extraction;
    try {
        fs::path source = new_path;
        if (options.kind == InstallKind::AppBundle && new_path.extension() == ".zip") {
            auto unpacked = extract_app_from_zip(new_path);
            // Handed over before the test for an app, so the folder of an archive without one is
            // removed too.
            extraction.set(unpacked.folder);
            if (!unpacked.app) return false;
            source = *unpacked.app;
        }
        const bool right_kind =
            options.kind == InstallKind::AppBundle ? fs::is_directory(source) : fs::is_regular_file(source);
        if (!right_kind) return false;

        SwapOptions swap;
        swap.hook = options.hook;
        swap.use_exchange = options.use_exchange;
        if (options.kind == InstallKind::AppBundle) swap.prepare = [](const fs::path& staged) { prepare_mac_bundle(staged); };
        swap.verify = [&](const fs::path& staged) {
            if (!staged_copy_passes(staged, installed, options)) throw Rejected{};
        };
        try {
            // Each run starts swap_in from the beginning, so the copy is staged and checked anew.
            // Rejected is not a file-system error and therefore ends the loop at once.
            retry([&] { swap_in(installed, source, swap); }, RETRY_ATTEMPTS, options.stop);
        } catch (const Rejected&) {
            // The check comes before the installed copy is touched, so what is left to clear here
            // is the refused staging copy.
            put_back(installed);
            return false;
        }

        if (options.kind == InstallKind::Executable) clock::sleep_for(BACKUP_RELEASE_SECONDS, options.stop);
        std::error_code ignored;
        // The new copy is already in place, so a backup that cannot be deleted does not fail the
        // update; the next swap clears it.
        fs::remove_all(backup_path_for(installed), ignored);
        return true;
    } catch (...) {
        const auto error = std::current_exception();
        log.log(app_logger::Level::Error,
                "Replacing " + path_text(installed) + " failed: " + app_logger::exception_kind(error) + ": " +
                    app_logger::exception_message(error),
                error);
        put_back(installed);
        return false;
    }
}

}  // namespace carrowen::updater
