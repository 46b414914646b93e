/*
 * Polls the process list once a second until no process carries the given name, which is compared
 * byte by byte without regard to ASCII case.
 */
#include "updater/process_wait.h"

#include <algorithm>
#include <cctype>

#include "base/clock.h"

namespace carrowen::updater {

bool same_process_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // Bytes above 127 are negative where char is signed, and tolower is undefined for
               // those without the cast.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool wait_for_process_exit(const std::string& name, int timeout, std::stop_token stop) {
    for (int look = 0; look < timeout; ++look) {
        if (!process_running(name)) return true;
        if (!clock::sleep_for(1.0, stop)) return false;
    }
    return false;
}

}  // namespace carrowen::updater
