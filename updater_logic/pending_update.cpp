#include "updater_logic/pending_update.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/file_read.h"
#include "base/path_text.h"
#include "core/stores/file_replace.h"
#include "platform_paths/platform_paths.h"
#include "updater_logic/update_check.h"

namespace carrowen::updater_logic {
namespace {

namespace fs = std::filesystem;

// Flushed at once, so the line is out even if the process ends abruptly soon after.
void say(const char* what, const std::string& error) {
    std::printf("Error %s pending update: %s\n", what, error.c_str());
    std::fflush(stdout);
}

// The executable path wins; the bundle path is asked for only when there is none. With neither,
// save_pending_update leaves main_exe_path out.
std::optional<std::string> running_program() {
    if (const auto exe = platform_paths::get_exe_path()) return path_text(*exe);
    if (const auto bundle = platform_paths::get_app_bundle_path()) return path_text(*bundle);
    return std::nullopt;
}

}  // namespace

bool write_pending_update(const PendingRecord& record) {
    try {
        // Through a temporary file and a rename: a crash mid-write leaves the old record
        // or the new one, never half of one for the next start to stumble on.
        const auto error = core::write_file_replacing(platform_paths::get_pending_update_path(),
                                                      record.dump(2), core::WriteMode::durable);
        // The writer reports its failure as a returned text; the catch below covers what is
        // thrown, such as dump() meeting a string that is not valid UTF-8.
        if (error) {
            say("saving", *error);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        say("saving", e.what());
        return false;
    }
}

bool save_pending_update(const std::string& version, const fs::path& file_path,
                         const std::optional<std::string>& platform_name,
                         const std::optional<std::string>& main_exe_path) {
    // ordered_json keeps insertion order, so the order of these assignments is the order of the
    // keys in the file.
    PendingRecord record;
    record["version"] = version;
    record["path"] = path_text(file_path);
    record["platform"] = platform_name ? *platform_name : system_name();
    const auto main_path = main_exe_path ? main_exe_path : running_program();
    if (main_path) record["main_exe_path"] = *main_path;
    return write_pending_update(record);
}

std::optional<PendingRecord> load_pending_update() {
    try {
        const fs::path path = platform_paths::get_pending_update_path();
        std::error_code error;
        if (!fs::exists(path, error)) return std::nullopt;
        // Shared: the updater rewrites it while the program may be reading it.
        const auto text = read_file_shared(path).text;
        if (!text) throw std::runtime_error("couldn't open " + path_text(path));
        auto record = PendingRecord::parse(*text);
        if (!record.is_object()) throw std::runtime_error("the record is not a JSON object");
        return record;
    } catch (const std::exception& e) {
        say("loading", e.what());
        return std::nullopt;
    }
}

bool clear_pending_update() {
    try {
        std::error_code error;
        // remove gives false without an error when there was no file, so a false result alone does
        // not mean that clearing failed.
        const bool removed = fs::remove(platform_paths::get_pending_update_path(), error);
        if (error) {
            say("clearing", error.message());
            return false;
        }
        return removed;
    } catch (const std::exception& e) {
        say("clearing", e.what());
        return false;
    }
}

std::string pending_version(const PendingRecord& record) {
    const auto it = record.find("version");
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<fs::path> pending_file(const PendingRecord& record) {
    const auto it = record.find("path");
    // An empty text counts as no path, so a caller never gets an empty one from it.
    if (it == record.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
    return path_from_text(it->get<std::string>());
}

namespace {

// Fractions are cut off, and the cap comes before the cast because converting a double beyond the
// range of int is undefined. So 2.9 gives 2, 1e12 gives 1000000, and -1 or 0.5 gives 0.
int count_of(const PendingRecord& record, const char* key) {
    const auto it = record.find(key);
    if (it == record.end() || !it->is_number()) return 0;
    const double value = it->get<double>();
    // Written as a negated test so that NaN, which compares false with everything, also ends here.
    if (!(value > 0)) return 0;
    return value > 1'000'000 ? 1'000'000 : static_cast<int>(value);
}

}  // namespace

int pending_attempts(const PendingRecord& record) { return count_of(record, "attempts"); }
int pending_handovers(const PendingRecord& record) { return count_of(record, "handovers"); }

// Only a JSON true counts; a number 1 or the text "true" reads as false.
bool pending_is_forced(const PendingRecord& record) {
    const auto it = record.find("is_forced");
    return it != record.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace carrowen::updater_logic
