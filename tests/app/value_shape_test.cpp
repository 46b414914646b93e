/*
 * Pins down how JSON values are described without giving away their content: simple values appear
 * as they are, texts and lists as a kind with a length, records as sorted key names plus a few
 * chosen entries. The table drives short_shape through one parameterised test, and args_shape is
 * then checked to describe an argument list by its count and first element. The last test covers
 * the UTF-8 helpers, which count and cut by character and not by byte.
 */
#include "app/bridge/value_shape.h"

#include <gtest/gtest.h>

namespace carrowen::app {
namespace {

// The label becomes the end of the test's name, so it has to be unique and made of letters, digits
// and underscores.
struct ShapeCase {
    const char* label;
    Json value;
    const char* shape;
};

class ShapeTable : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ShapeTable, ShowsKindAndSizeNotContent) {
    EXPECT_EQ(short_shape(GetParam().value), GetParam().shape);
}

// Inserting from n down to a shows that the output order does not come from insertion. Of the 14
// keys the expected text lists a to l; m and n are dropped without any mark.
Json many_keys() {
    Json record = Json::object();
    for (char c = 'n'; c >= 'a'; --c) record[std::string(1, c)] = 1;  // 14 keys, unsorted
    return record;
}

// A record whose error is text shows that message in full in place of its keys. Flag entries
// follow the key list in an order of their own: success comes before paused although the keys are
// sorted. A flag key's value is itself shown as a shape, so "yes" under ok gives text[3].
INSTANTIATE_TEST_SUITE_P(
    Values, ShapeTable,
    ::testing::Values(
        ShapeCase{"null", nullptr, "null"},
        ShapeCase{"true", true, "true"},
        ShapeCase{"integer", -42, "-42"},
        ShapeCase{"fraction", 1.5, "1.5"},
        ShapeCase{"text", "/home/user/secret.txt", "text[21]"},
        ShapeCase{"empty_text", "", "text[0]"},
        // Characters, not bytes: "zoë" is 4 bytes, "日本" 6.
        ShapeCase{"accented_text", "zo\xC3\xAB", "text[3]"},
        ShapeCase{"cjk_text", "\xE6\x97\xA5\xE6\x9C\xAC", "text[2]"},
        ShapeCase{"empty_list", Json::array(), "list[0]"},
        ShapeCase{"list_of_texts", Json::array({"a", "b"}), "list[2] of text[1]"},
        // Deeper lists show only kind and length.
        ShapeCase{"list_of_lists", Json::array({Json::array({1, 2, 3})}), "list[1] of list[3]"},
        ShapeCase{"list_of_records", Json::array({Json{{"path", "/x"}, {"type", "file"}}}),
                  "list[1] of record(keys=[path, type])"},
        ShapeCase{"error_record", Json{{"success", false}, {"error", "Not signed in"}},
                  "record(error=\"Not signed in\")"},
        // A non-text error entry is content like any other.
        ShapeCase{"error_not_text", Json{{"error", 5}}, "record(keys=[error])"},
        ShapeCase{"flags", Json{{"success", true}, {"name", "secret"}, {"paused", false}},
                  "record(keys=[name, paused, success], success=true, paused=false)"},
        ShapeCase{"flag_keys_hold_shapes", Json{{"ok", "yes"}, {"connected", nullptr}},
                  "record(keys=[connected, ok], ok=text[3], connected=null)"},
        ShapeCase{"empty_record", Json::object(), "record(keys=[])"},
        ShapeCase{"first_twelve_keys_sorted", many_keys(),
                  "record(keys=[a, b, c, d, e, f, g, h, i, j, k, l])"}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

// The second argument, false, adds to the count but is not shown.
TEST(ArgsShape, ShowsCountAndFirstArgument) {
    EXPECT_EQ(args_shape(Json::array()), "args[0]");
    EXPECT_EQ(args_shape(Json::array({"C:\\x", false})), "args[2] of text[4]");
    EXPECT_EQ(args_shape(Json::array({Json::array({1, 2})})), "args[1] of list[2]");
}

// The four characters take 1, 2, 3 and 1 bytes, 7 in all. A prefix of 2 is therefore 3 bytes long
// and a prefix of 3 is 6. Asking for more characters than there are gives the whole text.
TEST(Utf8, PrefixNeverSplitsACharacter) {
    const std::string text = "a\xC3\xAB\xE6\x97\xA5z";  // a ë 日 z
    EXPECT_EQ(utf8_length(text), 4u);
    EXPECT_EQ(utf8_prefix(text, 2), "a\xC3\xAB");
    EXPECT_EQ(utf8_prefix(text, 3), "a\xC3\xAB\xE6\x97\xA5");
    EXPECT_EQ(utf8_prefix(text, 10), text);
    EXPECT_EQ(utf8_prefix(text, 0), "");
}

}  // namespace
}  // namespace carrowen::app
