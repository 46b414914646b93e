#pragma once
// The calendar fields of a moment in the computer's local time zone, thread-safely on
// every system.

#include <ctime>

namespace carrowen {

inline std::tm local_time(std::time_t t) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    return local;
}

}  // namespace carrowen
