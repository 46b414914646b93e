/*
 * Writes a shell script under the command's name into a temporary folder and puts that folder
 * first on PATH, so that a program started by name runs the script, whose recorded arguments
 * calls() later splits into one list per run.
 */
#include "tests/support/stand_in_command.h"

#include <cstdlib>
#include <fstream>

namespace carrowen::testing {

namespace fs = std::filesystem;

StandInCommand::StandInCommand(const std::string& name, int exit_status) : script_(dir_.path() / name) {
    const auto record = dir_.path() / "calls.txt";
    // Arguments one per line, a lone "--end--" line after each call.
    write_file(script_, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record.string() +
                            "'; done\nprintf -- '--end--\\n' >> '" + record.string() + "'\nexit " +
                            std::to_string(exit_status) + "\n");
    fs::permissions(script_, fs::perms::owner_all);
    const char* old = std::getenv("PATH");
    // An unset PATH is kept as an empty string, since building a std::string from null is
    // undefined.
    old_path_ = old ? old : "";
    setenv("PATH", (dir_.path().string() + ":" + old_path_).c_str(), 1);
}

StandInCommand::~StandInCommand() { setenv("PATH", old_path_.c_str(), 1); }

std::vector<std::vector<std::string>> StandInCommand::calls() const {
    std::vector<std::vector<std::string>> out;
    std::vector<std::string> current;
    // If the command was never run there is no file, the loop ends at once and the result is
    // empty.
    std::ifstream in(dir_.path() / "calls.txt");
    for (std::string line; std::getline(in, line);) {
        if (line == "--end--") {
            out.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(line);
        }
    }
    return out;
}

}  // namespace carrowen::testing
