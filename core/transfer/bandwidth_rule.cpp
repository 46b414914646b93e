/*
 * Turns saved settings into a rule, and a rule with a local calendar time into the limit in force.
 * Unusable values fall back instead of raising an error, and nothing is kept between calls.
 */
#include "core/transfer/bandwidth_rule.h"

namespace carrowen::core {
namespace {

// The range is checked on the double, because casting one that does not fit an int is undefined;
// the negated test also turns NaN away. Fractions are cut: 16.9 gives 16, and a limit of 0.5 gives
// 0, which means none.
int whole(const Json& object, const char* key, int fallback, int low, int high) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) return fallback;
    const double value = found->get<double>();
    if (!(value >= low && value <= high)) return fallback;
    return static_cast<int>(value);
}

bool listed(LimitDays days, int weekday) {
    switch (days) {
        case LimitDays::Weekdays: return weekday >= 1 && weekday <= 5;
        case LimitDays::Weekends: return weekday == 0 || weekday == 6;
        case LimitDays::EveryDay:
        case LimitDays::Always: return true;
    }
    return false;
}

std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

}  // namespace

std::string LimitInForce::text() const {
    if (!(bytes_per_second > 0)) return {};
    std::string shown = "Limited to " + std::to_string(mbps) + " Mbps";
    if (until_hour) shown += " until " + two_digits(*until_hour % 24) + ":00";
    return shown;
}

BandwidthRule bandwidth_rule(const Json& section, const Json& general) {
    BandwidthRule rule;
    if (section.is_object()) rule.limit_mbps = whole(section, "limitMbps", 0, 0, 100000);
    if (!general.is_object()) return rule;
    const auto days = general.find("limitSchedule");
    if (days != general.end() && days->is_string()) {
        const std::string name = days->get<std::string>();
        if (name == "weekdays") rule.days = LimitDays::Weekdays;
        else if (name == "weekends") rule.days = LimitDays::Weekends;
        else if (name == "everyDay") rule.days = LimitDays::EveryDay;
    }
    rule.from_hour = whole(general, "limitFromHour", rule.from_hour, 0, 23);
    // An end of 24 becomes 0, so 18 to 24 takes the past-midnight path below, where no hour is
    // under 0 and the limit ends at midnight.
    rule.until_hour = whole(general, "limitUntilHour", rule.until_hour, 0, 24) % 24;
    return rule;
}

LimitInForce limit_in_force(const BandwidthRule& rule, const std::tm& local) {
    if (rule.limit_mbps <= 0) return {};
    // Megabits to bytes: 16 Mbps gives 2,000,000 bytes per second.
    const LimitInForce limited{rule.limit_mbps * 1e6 / 8.0, rule.limit_mbps, std::nullopt};
    if (rule.days == LimitDays::Always) return limited;
    const int day = local.tm_wday;
    const int hour = local.tm_hour;
    const int from = rule.from_hour;
    const int until = rule.until_hour;
    auto until_then = [&](int end) {
        LimitInForce shown = limited;
        shown.until_hour = end;
        return shown;
    };
    // An end is given only when the next day is not listed: with weekdays, Wednesday shows none
    // and Friday shows midnight.
    if (from == until) {
        if (!listed(rule.days, day)) return {};
        return listed(rule.days, (day + 1) % 7) ? limited : until_then(0);
    }
    if (from < until) {
        if (listed(rule.days, day) && hour >= from && hour < until) return until_then(until);
        return {};
    }
    // Past midnight: the evening of a listed day and the morning after it.
    if (listed(rule.days, day) && hour >= from) return until_then(until);
    // Adding 6 modulo 7 gives yesterday without going negative: Sunday 0 becomes Saturday 6. For
    // weekdays 22 to 6, Saturday at 3 is still limited, Monday at 3 is not.
    if (listed(rule.days, (day + 6) % 7) && hour < until) return until_then(until);
    return {};
}

}  // namespace carrowen::core
