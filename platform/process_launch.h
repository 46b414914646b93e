#pragma once
// Starting other programs, always with an argument vector and never through a shell, so
// no argument (a path, an address from the page) can be read as a command.

#include <optional>
#include <string>
#include <vector>

#include "platform/open_command.h"

namespace carrowen::platform {

// Starts `argv[0]` (looked up on PATH) with the rest as its arguments and waits for it to
// end. Gives its exit status, or nullopt when it could not be started or did not exit
// normally.
std::optional<int> run_and_wait(const std::vector<std::string>& argv);

struct CapturedOutput {
    int status = -1;      // exit status; -1 when it was stopped or did not exit normally
    std::string output;   // standard output, as far as it came
    std::string error_output;  // standard error, as far as it came
    bool timed_out = false;
};

// Like run_and_wait, capturing standard output and standard error; a program still
// running after `timeout_seconds` is killed. nullopt when it could not be started.
std::optional<CapturedOutput> run_capture(const std::vector<std::string>& argv,
                                          double timeout_seconds);

// Starts `argv[0]` (a path, or a name looked up on PATH) with the rest as its arguments in
// its own process group (Windows: DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP; POSIX: a new
// session), inheriting no handles, and does not wait for it: it outlives this program.
// Throws std::system_error when it could not be started.
void start_detached(const std::vector<std::string>& argv);

// Runs an opener command and waits for it to end. True when it ended well (status 0; on
// Windows, when the shell took the target); false for an empty command, one that could not
// start, or one that ended with a failure, as `xdg-open` does when no program answers.
bool run_opener(const OpenCommand& command);

// Starts an opener command and does not wait for it: an opener may run the browser itself
// and last as long as the browser does. The opener is left to the system (it is not this
// process's child), so it leaves nothing behind when it ends. True once it has started;
// false for an empty command or one that could not start.
bool start_opener(const OpenCommand& command);

// Opens an address in the web browser with this system's opener (open_command.h), without
// waiting for the browser.
bool open_with_default(const std::string& target);

}  // namespace carrowen::platform
