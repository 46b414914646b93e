#pragma once
// A process with a chosen name that sleeps until the object goes: a copy of a sleeping
// program under that name (POSIX: `sleep`; Windows: the tests' own, named "<name>.exe"),
// started in a temporary folder.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#endif

#include "base/path_text.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_home.h"

namespace carrowen::testing {

// What a program file's name ends with, so the system lists it as given.
#ifdef _WIN32
inline constexpr const char* PROGRAM_SUFFIX = ".exe";
#else
inline constexpr const char* PROGRAM_SUFFIX = "";
#endif

#ifdef _WIN32

class SleepingProcess {
public:
    explicit SleepingProcess(const std::string& name) {
        const std::filesystem::path program = dir_.path() / (name + PROGRAM_SUFFIX);
        std::filesystem::copy_file(SLEEPER, program);
        child_.emplace(std::vector<std::string>{path_text(program), "sleep", "600"});
    }
    bool started() const { return child_ && child_->started(); }
    void stop() { child_.reset(); }

private:
    TempDir dir_;
    std::optional<ChildProcess> child_;  // after the folder: it goes first
};

#else

class SleepingProcess {
public:
    explicit SleepingProcess(const std::string& name) {
        namespace fs = std::filesystem;
        const fs::path program = dir_.path() / name;
        fs::copy_file("/bin/sleep", program);
        fs::permissions(program, fs::perms::owner_all);
        std::string path = program.string();
        std::string seconds = "600";
        char* argv[] = {path.data(), seconds.data(), nullptr};
        char* envp[] = {nullptr};
        if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, envp) != 0) {
            pid_ = -1;
            return;
        }
        // The spawner resumes before the kernel renames the new process; wait for the name.
        const std::string comm = "/proc/" + std::to_string(pid_) + "/comm";
        for (int i = 0; i < 2000 && first_line(comm) != name.substr(0, 15); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~SleepingProcess() { stop(); }
    SleepingProcess(const SleepingProcess&) = delete;
    SleepingProcess& operator=(const SleepingProcess&) = delete;

    bool started() const { return pid_ > 0; }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    static std::string first_line(const std::string& file) {
        std::ifstream in(file);
        std::string line;
        std::getline(in, line);
        return line;
    }

    TempDir dir_;
    pid_t pid_ = -1;
};

#endif

}  // namespace carrowen::testing
