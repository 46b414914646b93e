#pragma once
// What the updater's window shows: a status line, a detail line, a progress value and a
// state, and the texts of every step and failure.

#include <string>

namespace carrowen::updater {

struct UpdateStatus {
    std::string status = "Getting ready";
    std::string detail = "This only takes a moment";
    int progress = 0;
    std::string state = "working";  // "working", "done" or "error"

    bool operator==(const UpdateStatus&) const = default;
};

namespace texts {
inline constexpr const char* FAILED = "Couldn't update Carrowen";
inline constexpr const char* NO_RECORD = "The update couldn't be found. Carrowen will try again later.";
inline constexpr const char* UNREADABLE = "The update couldn't be read. Carrowen will try again later.";
inline constexpr const char* NO_UPDATE = "The update couldn't be found. Your current version is still installed.";
inline constexpr const char* NO_INSTALLED = "Carrowen couldn't be found on this computer.";
inline constexpr const char* STILL_OPEN = "Carrowen is still open. Close it and try the update again.";
inline constexpr const char* NOT_INSTALLED =
    "The new version couldn't be installed. Your current version is still installed.";
inline constexpr const char* CRASHED = "Something went wrong. Your current version is still installed.";
}  // namespace texts

}  // namespace carrowen::updater
