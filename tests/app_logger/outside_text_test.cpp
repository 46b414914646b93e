// Outside text in a log line can neither break the line nor pose as a line of its own.

#include "app_logger/outside_text.h"

#include <gtest/gtest.h>

namespace carrowen::app_logger {
namespace {

TEST(OutsideTextTest, QuotesAndEscapesWhatCouldForgeOrHide) {
    const std::pair<std::string, std::string> cases[] = {
        {"1.0.3", R"("1.0.3")"},
        {"req-42\n2027-01-03 07:00:00.000 INFO    [main] Carrowen: forged",
         R"("req-42\n2027-01-03 07:00:00.000 INFO    [main] Carrowen: forged")"},
        {"a\r\tb", R"("a\r\tb")"},
        {"say \"hi\" \\ there", R"("say \"hi\" \\ there")"},
        {"bell\x07 esc\x1b[31m del\x7f", R"("bell\u{0007} esc\u{001B}[31m del\u{007F}")"},
        {"c1 \xc2\x85 sep \xe2\x80\xa8 para \xe2\x80\xa9", R"("c1 \u{0085} sep \u{2028} para \u{2029}")"},
        {"stray \xff byte", R"("stray \xFF byte")"},
        {"Grüße ✓", "\"Grüße ✓\""},
        {"", R"("")"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(outside_text(text), shown);
}

TEST(OutsideTextTest, LongTextIsCutOutsideTheQuotesWithoutSplittingACharacter) {
    EXPECT_EQ(outside_text(std::string(1000, 'v'), 10), "\"vvvvvvvvvv\"...(990 more bytes)");
    // "é" is two bytes: a cut at 3 bytes keeps "aé" whole rather than half of the "é" after.
    EXPECT_EQ(outside_text("aéé", 4), "\"aé\"...(2 more bytes)");
}

TEST(OutsideTextTest, JsonValuesKeepTheirKind) {
    EXPECT_EQ(outside_value(42), "42");
    EXPECT_EQ(outside_value("x\ny"), R"("x\ny")");
    EXPECT_EQ(outside_value(nlohmann::json{{"a", "b\nc"}}), R"({"a":"b\nc"})");
    EXPECT_EQ(outside_value(nlohmann::json()), "null");
    EXPECT_EQ(outside_value(nlohmann::json(std::vector<int>(100, 7)), 9), "[7,7,7,7,...(192 more bytes)");
}

}  // namespace
}  // namespace carrowen::app_logger
