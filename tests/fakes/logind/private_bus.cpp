/*
 * Runs dbus-daemon as a child process with its standard output on a pipe and reads the address it
 * prints there. The parent closes its own write end after the spawn, so the read loop also ends
 * when the daemon exits early. The destructor ends the child and reaps it.
 */
#include "tests/fakes/logind/private_bus.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

extern char** environ;

namespace carrowen::testing {

PrivateBus::PrivateBus() {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const std::string listen = "--address=unix:path=" + (dir_.path() / "bus").string();
    // --nofork keeps the daemon in the spawned process, so pid_ is the one to signal later.
    std::vector<std::string> args{"dbus-daemon", "--session", "--nofork", "--print-address=1", listen};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy on descriptor 1 survives the exec, while the O_CLOEXEC originals close.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const int failed = posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (failed != 0) {
        ::close(out[0]);
        pid_ = -1;
        throw std::runtime_error("dbus-daemon could not be started");
    }
    // The daemon writes its address once it listens.
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') address_.push_back(c);
    ::close(out[0]);
    if (address_.empty()) throw std::runtime_error("dbus-daemon told no address");
}

PrivateBus::~PrivateBus() {
    // kill() with -1 would signal every process this user may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

}  // namespace carrowen::testing
