// Server JSON is read with a depth limit: within it everything parses as usual, past it
// (however far past) the answer is refused and nothing recurses on it.

#include "core/http/server_json.h"

#include <gtest/gtest.h>

#include <string>

namespace carrowen::core::http {
namespace {

std::string nested(int levels, const std::string& open = "[", const std::string& close = "]") {
    std::string text;
    for (int i = 0; i < levels; ++i) text += open;
    text += "1";
    for (int i = 0; i < levels; ++i) text += close;
    return text;
}

TEST(ServerJsonTest, ReadsUpToTheLimitAndRefusesBeyondIt) {
    struct Case {
        const char* name;
        std::string text;
        bool readable;
    };
    const Case cases[] = {
        {"an ordinary answer", R"({"update_available": true, "version": "1.0.3", "log_id": {"a": [1, 2]}})", true},
        {"64 levels of arrays", nested(64), true},
        {"65 levels of arrays", nested(65), false},
        {"100,000 levels", nested(100'000), false},
        {"deep inside an object", R"({"log_requested": true, "log_id": )" + nested(100'000) + "}", false},
        {"objects nested", nested(70, R"({"a":)", "}"), false},
        {"an HTML page", "<html><body>502 Bad Gateway</body></html>", false},
        {"half an object", R"({"is_blocked": tr)", false},
        {"nothing", "", false},
    };
    for (const auto& c : cases) {
        if (c.readable) {
            EXPECT_NO_THROW(parse_server_json(c.text)) << c.name;
            EXPECT_FALSE(parse_server_json_or_discarded(c.text).is_discarded()) << c.name;
        } else {
            EXPECT_THROW(parse_server_json(c.text), ServerJsonError) << c.name;
            EXPECT_TRUE(parse_server_json_or_discarded(c.text).is_discarded()) << c.name;
        }
    }
}

TEST(ServerJsonTest, TheRefusalSaysWhy) {
    try {
        parse_server_json(nested(1000));
        FAIL();
    } catch (const ServerJsonError& e) {
        EXPECT_STREQ(e.what(), "The answer nests deeper than 64 levels");
    }
}

}  // namespace
}  // namespace carrowen::core::http
