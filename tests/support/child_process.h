#pragma once
// A program of the tests run as a child process and killed hard at a moment the test
// picks, the way a crash or the task manager ends it: no handler, no clean-up of its own.
// POSIX: fork, execv, SIGKILL, waitpid. Windows: CreateProcessW with the arguments quoted
// for its C runtime, TerminateProcess, WaitForSingleObject and GetExitCodeProcess.

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace carrowen::testing {

// How a child ended.
struct ChildEnd {
    bool killed = false;            // ended by kill()
    std::optional<int> exit_code;   // set when it exited by itself

    bool exited_with(int code) const { return !killed && exit_code == code; }
};
std::ostream& operator<<(std::ostream& out, const ChildEnd& end);

class ChildProcess {
public:
    // `argv[0]` is the program's path (never looked up on PATH). Killed and waited for
    // when still running at the end.
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const;
    // True once the child ended; does not wait.
    bool ended();
    // Ends the child at once. A child that ended by itself just before keeps its own exit.
    void kill();
    // Waits for the end.
    ChildEnd wait();

private:
    struct Native;  // the system's process handle or id
    std::unique_ptr<Native> native_;
    std::optional<ChildEnd> end_;
};

}  // namespace carrowen::testing
