#pragma once
// The calendar fields of a moment, in the computer's local time zone or in UTC,
// thread-safely on every system.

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

// The calendar fields of a moment in UTC, thread-safely on every system.
inline std::tm utc_time(std::time_t t) {
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &t);
#else
    gmtime_r(&t, &utc);
#endif
    return utc;
}

}  // namespace carrowen
