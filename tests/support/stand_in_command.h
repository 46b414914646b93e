#pragma once
// A stand-in for a system command (`open`, an installer, ...): an executable first on PATH
// that records each call's arguments and ends with a chosen status.

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_home.h"

namespace carrowen::testing {

class StandInCommand {
public:
    explicit StandInCommand(const std::string& name, int exit_status = 0);
    ~StandInCommand();
    StandInCommand(const StandInCommand&) = delete;
    StandInCommand& operator=(const StandInCommand&) = delete;

    // One entry per call: its arguments.
    std::vector<std::vector<std::string>> calls() const;
    const std::filesystem::path& path() const { return script_; }

private:
    TempDir dir_;
    std::filesystem::path script_;
    std::string old_path_;
};

}  // namespace carrowen::testing
