/*
 * Unpacks an archive through the ditto command and picks the application folder out of the result.
 * The target folder is cleared first, ditto then runs under a time limit, and the top level of the
 * output is searched for bundles. The folder path is set before anything can fail, so the caller
 * can clean up after a failure too.
 */
#include "updater/zip_extract.h"

#include <string>
#include <vector>

#include "app_config/app_config.h"
#include "app_logger/logger.h"
#include "platform/process_launch.h"
#include "updater/text_trim.h"

namespace carrowen::updater {

namespace {

// Unpacking a large bundle takes a while; a hung unpacker still must not hold the update forever.
constexpr double UNPACK_TIMEOUT_SECONDS = 600.0;

}  // namespace

Extraction extract_app_from_zip(const fs::path& zip) {
    auto& log = app_logger::get_logger("updater");
    Extraction result;
    std::string name = zip.filename().string();
    if (name.ends_with(".zip")) name.resize(name.size() - 4);
    result.folder = zip.parent_path() / (name + "_extracted");
    // Leftovers of an earlier run would mix with the new content, and an old bundle could then be
    // picked.
    std::error_code ignored;
    fs::remove_all(result.folder, ignored);

    const auto run = platform::run_capture(
        {"ditto", "-x", "-k", zip.string(), result.folder.string()}, UNPACK_TIMEOUT_SECONDS);
    if (!run || run->status != 0) {
        const std::string errors = run ? trimmed(run->error_output) : "ditto could not be started";
        log.error("ditto could not unpack " + zip.filename().string() + ": " + errors);
        return result;
    }

    const std::string wanted = std::string(app_config::APP_NAME) + ".app";
    std::vector<fs::path> bundles;
    std::error_code error;
    for (fs::directory_iterator it(result.folder, error), end; !error && it != end; it.increment(error)) {
        const std::string entry = it->path().filename().string();
        if (entry.size() <= 4 || !entry.ends_with(".app")) continue;
        // is_directory follows symbolic links, so a link to a folder needs its own check to be
        // skipped.
        std::error_code kind_error;
        if (!it->is_directory(kind_error) || it->is_symlink(kind_error)) continue;
        // The expected name goes to the front and others to the back, so front() below prefers it
        // wherever the listing puts it.
        if (entry == wanted) {
            bundles.insert(bundles.begin(), it->path());
        } else {
            bundles.push_back(it->path());
        }
    }
    if (bundles.empty()) {
        log.error("No .app found inside " + zip.filename().string());
        return result;
    }
    result.app = bundles.front();
    return result;
}

}  // namespace carrowen::updater
