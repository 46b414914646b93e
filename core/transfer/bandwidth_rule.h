#pragma once
// The person's bandwidth limit for one direction and the weekly hours it holds, and which
// limit is in force at a moment of local time. Pure: the calendar fields come in, so the
// week's edges are tested without waiting for them.

#include <ctime>
#include <optional>
#include <string>

#include "core/stores/json_store.h"

namespace carrowen::core {

// When the limit holds.
enum class LimitDays { Always, Weekdays, Weekends, EveryDay };

struct BandwidthRule {
    int limit_mbps = 0;  // megabits per second as the page shows speeds; 0: no limit
    LimitDays days = LimitDays::Always;
    // The daily hours on the listed days, [from, until). An end at or before the start runs
    // past midnight into the next day (22 to 6); equal hours mean the whole of each
    // listed day, midnight to midnight.
    int from_hour = 8;
    int until_hour = 18;
};

struct LimitInForce {
    double bytes_per_second = 0;  // 0: none
    int mbps = 0;
    std::optional<int> until_hour;  // when the scheduled limit ends, in local hours
    // "Limited to 16 Mbps until 18:00", "Limited to 16 Mbps"; empty without a limit.
    std::string text() const;
    bool operator==(const LimitInForce&) const = default;
};

// From the direction's section (limitMbps) and the general one (limitSchedule, limitFromHour,
// limitUntilHour). Missing or mistyped values: no limit, or the default hours.
BandwidthRule bandwidth_rule(const Json& section, const Json& general);

// The limit at `local` (tm_wday, tm_hour used).
LimitInForce limit_in_force(const BandwidthRule& rule, const std::tm& local);

}  // namespace carrowen::core
