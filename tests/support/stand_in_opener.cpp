/*
 * Places a shell script named xdg-open in a temporary folder and puts that folder first on PATH,
 * so that programs looked up there find the script. The script appends its arguments to
 * opened.txt, which the readers parse anew on each call; before the first call the file is missing
 * and the result is empty.
 */
#include "tests/support/stand_in_opener.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace carrowen::testing {

namespace fs = std::filesystem;

StandInOpener::StandInOpener() {
    const auto record = dir_.path() / "opened.txt";
    const auto script = dir_.path() / "xdg-open";
    write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record.string() + "'; done\n");
    fs::permissions(script, fs::perms::owner_all);
    const char* old = std::getenv("PATH");
    old_path_ = old ? old : "";
    setenv("PATH", (dir_.path().string() + ":" + old_path_).c_str(), 1);
}

StandInOpener::~StandInOpener() { setenv("PATH", old_path_.c_str(), 1); }

std::vector<std::string> StandInOpener::opened() const {
    std::vector<std::string> out;
    std::ifstream in(dir_.path() / "opened.txt");
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Polls up to 1000 times with 10 ms between, about ten seconds, then returns whatever is there,
// even if fewer than `count`.
std::vector<std::string> StandInOpener::opened_when(std::size_t count) const {
    for (int i = 0; i < 1000; ++i) {
        auto out = opened();
        if (out.size() >= count) return out;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return opened();
}

}  // namespace carrowen::testing
