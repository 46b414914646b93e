/*
 * Checks the two steps from saved settings to a speed limit: bandwidth_rule turns settings JSON
 * into a rule, and limit_in_force tells what that rule means at a given local time. Both are
 * tested with tables of cases and need no clock, since the moment is passed in as a std::tm.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/transfer/bandwidth_rule.h"

namespace carrowen::core {
namespace {

// The order matters: tm_wday counts from Sunday as 0.
enum Day { Sun, Mon, Tue, Wed, Thu, Fri, Sat };

// Sets only weekday, hour and minute. The date fields stay zero and do not match the weekday, so
// this value must not go through mktime, which would work out tm_wday again from the date.
std::tm at(int weekday, int hour) {
    std::tm local{};
    local.tm_wday = weekday;
    local.tm_hour = hour;
    // Half past shows that whole hours count: with 8 to 18, 17:30 is still limited and 18:30 is
    // free.
    local.tm_min = 30;
    return local;
}

struct RuleCase {
    const char* name;
    BandwidthRule rule;
    int weekday;
    int hour;
    // Empty means no limit, for the rate as well as the text.
    const char* shown;
};

TEST(BandwidthRuleTest, LimitInForceOverTheWeek) {
    // With Always the hours are ignored: Sunday 3:30 is limited too, and the text names no end.
    const BandwidthRule always{16, LimitDays::Always, 8, 18};
    const BandwidthRule office{16, LimitDays::Weekdays, 8, 18};
    // Starting later than it ends, the limit runs past midnight, and the morning belongs to the
    // evening before. Saturday 5:30 is limited as part of Friday night; Monday 3:30 is free
    // because Sunday is not a weekday.
    const BandwidthRule weeknights{16, LimitDays::Weekdays, 22, 6};
    const BandwidthRule weekend_nights{16, LimitDays::Weekends, 22, 6};
    // Equal hours mean the whole day. On Thursday no end is shown because Friday goes on with the
    // limit; on Friday it ends at 00:00.
    const BandwidthRule whole_weekdays{16, LimitDays::Weekdays, 0, 0};
    const BandwidthRule daily{16, LimitDays::EveryDay, 8, 18};
    const std::vector<RuleCase> cases = {
        {"no limit", {0, LimitDays::Always, 8, 18}, Mon, 10, ""},
        {"no limit, even in the hours", {0, LimitDays::Weekdays, 8, 18}, Mon, 10, ""},
        {"always", always, Sun, 3, "Limited to 16 Mbps"},
        {"before the hours", office, Mon, 7, ""},
        {"first hour", office, Mon, 8, "Limited to 16 Mbps until 18:00"},
        {"last hour", office, Fri, 17, "Limited to 16 Mbps until 18:00"},
        {"the end hour is free", office, Mon, 18, ""},
        {"not on a weekend", office, Sat, 10, ""},
        {"every day includes Sunday", daily, Sun, 9, "Limited to 16 Mbps until 18:00"},
        {"night on a listed evening", weeknights, Fri, 23, "Limited to 16 Mbps until 06:00"},
        {"the morning after a listed evening", weeknights, Sat, 5, "Limited to 16 Mbps until 06:00"},
        {"an unlisted evening", weeknights, Sat, 23, ""},
        {"the morning after an unlisted evening", weeknights, Mon, 3, ""},
        {"the day between", weeknights, Wed, 12, ""},
        {"Sunday night runs into Monday across the week's end", weekend_nights, Mon, 5,
         "Limited to 16 Mbps until 06:00"},
        {"Sunday night itself", weekend_nights, Sun, 23, "Limited to 16 Mbps until 06:00"},
        {"the night before Saturday is Friday's", weekend_nights, Sat, 3, ""},
        {"Saturday night into Sunday", weekend_nights, Sun, 2, "Limited to 16 Mbps until 06:00"},
        {"whole day, another listed day follows", whole_weekdays, Thu, 23, "Limited to 16 Mbps"},
        {"whole day, the last listed one", whole_weekdays, Fri, 12, "Limited to 16 Mbps until 00:00"},
        {"whole day, unlisted", whole_weekdays, Sat, 12, ""},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const LimitInForce limit = limit_in_force(c.rule, at(c.weekday, c.hour));
        EXPECT_EQ(limit.text(), c.shown);
        // 16 Mbps is 16,000,000 bits, so 2,000,000 bytes per second.
        EXPECT_EQ(limit.bytes_per_second, std::string(c.shown).empty() ? 0.0 : 2000000.0);
    }
}

TEST(BandwidthRuleTest, ReadFromTheSettings) {
    struct ReadCase {
        const char* name;
        Json section;
        Json general;
        BandwidthRule expected;
    };
    // Each bad value falls back by itself to no limit, Always, 8 or 18. Hour 24 is accepted as the
    // end and becomes 0, but as the start it is out of range and gives 8. The number 20 written as
    // a string is not converted, so the limit stays 0.
    const std::vector<ReadCase> cases = {
        {"nothing set", Json::object(), Json::object(), {0, LimitDays::Always, 8, 18}},
        {"the default settings", {{"limitMbps", 0}},
         {{"limitSchedule", "always"}, {"limitFromHour", 8}, {"limitUntilHour", 18}}, {0, LimitDays::Always, 8, 18}},
        {"a schedule", {{"limitMbps", 20}},
         {{"limitSchedule", "weekdays"}, {"limitFromHour", 22}, {"limitUntilHour", 6}}, {20, LimitDays::Weekdays, 22, 6}},
        {"weekends, until midnight", {{"limitMbps", 5}},
         {{"limitSchedule", "weekends"}, {"limitFromHour", 9}, {"limitUntilHour", 24}}, {5, LimitDays::Weekends, 9, 0}},
        {"mistyped values fall back", {{"limitMbps", "20"}},
         {{"limitSchedule", 3}, {"limitFromHour", "x"}, {"limitUntilHour", true}}, {0, LimitDays::Always, 8, 18}},
        {"out of range values fall back", {{"limitMbps", -4}},
         {{"limitSchedule", "someday"}, {"limitFromHour", 24}, {"limitUntilHour", -1}}, {0, LimitDays::Always, 8, 18}},
        {"not objects", Json::array(), nullptr, {0, LimitDays::Always, 8, 18}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const BandwidthRule rule = bandwidth_rule(c.section, c.general);
        // Compared field by field, so a failure names the field that differs.
        EXPECT_EQ(rule.limit_mbps, c.expected.limit_mbps);
        EXPECT_EQ(rule.days, c.expected.days);
        EXPECT_EQ(rule.from_hour, c.expected.from_hour);
        EXPECT_EQ(rule.until_hour, c.expected.until_hour);
    }
}

}  // namespace
}  // namespace carrowen::core
