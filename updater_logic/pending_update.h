#pragma once
// The pending-update record, pending_update.json in the data folder: the one hand-over
// between the main program and the updater. Keys, in this order: version, path, platform,
// main_exe_path (absent when the running program is not found), is_forced (once a forced
// update was announced), attempts (hand-overs so far; absent means 0), handovers (macOS:
// times the main program started the updater, which counts `attempts` itself only once it
// runs; absent means 0). Keys a reader does not know are written back unchanged.
// 2-space indent.
//
// Failures print "Error loading/saving/clearing pending update: <error>" on standard
// output and give nullopt/false: a broken record must never stop the program starting.

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace carrowen::updater_logic {

using PendingRecord = nlohmann::ordered_json;

inline constexpr int MAX_UPDATE_ATTEMPTS = 3;

// Writes a fresh record (version, path, platform, main_exe_path): a newly downloaded
// version starts with no forced flag and no attempts. Without `platform_name` the system's
// own name; without `main_exe_path` the running executable (Windows) or bundle (macOS).
bool save_pending_update(const std::string& version, const std::filesystem::path& file_path,
                         const std::optional<std::string>& platform_name = std::nullopt,
                         const std::optional<std::string>& main_exe_path = std::nullopt);

// The record; nullopt when there is none or it is not a JSON object.
std::optional<PendingRecord> load_pending_update();

// Writes `record` back whole (the forced flag, the attempt count).
bool write_pending_update(const PendingRecord& record);

// True when a record was deleted.
bool clear_pending_update();

// Tolerant readers: a key of the wrong kind counts as absent.
std::string pending_version(const PendingRecord& record);                   // "" when absent
std::optional<std::filesystem::path> pending_file(const PendingRecord& record);
int pending_attempts(const PendingRecord& record);                           // 0 when absent
int pending_handovers(const PendingRecord& record);                          // 0 when absent
bool pending_is_forced(const PendingRecord& record);

}  // namespace carrowen::updater_logic
