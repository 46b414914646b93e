// macOS: the process list from libproc.
#include <libproc.h>
#include <unistd.h>

#include <vector>

#include "updater/process_wait.h"

namespace carrowen::updater {

bool process_running(const std::string& name) {
    const int needed = proc_listallpids(nullptr, 0);
    if (needed <= 0) return false;
    // The first call only asks how many processes there are; 64 spare entries leave room for those
    // started before the second call.
    std::vector<pid_t> pids(static_cast<std::size_t>(needed) + 64);
    const int count = proc_listallpids(pids.data(), static_cast<int>(pids.size() * sizeof(pid_t)));
    const pid_t self = getpid();
    // A failed second call gives a count of zero or less, so the loop is skipped and the answer is
    // false.
    for (int i = 0; i < count; ++i) {
        if (pids[static_cast<std::size_t>(i)] == self || pids[static_cast<std::size_t>(i)] == 0) continue;
        char buffer[2 * MAXCOMLEN + 1] = {};
        if (proc_name(pids[static_cast<std::size_t>(i)], buffer, sizeof buffer) <= 0) continue;
        if (same_process_name(buffer, name)) return true;
    }
    return false;
}

}  // namespace carrowen::updater
