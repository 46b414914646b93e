#include <gtest/gtest.h>

#include "app_logger/scrubbing.h"
#include "tests/app_logger/printable.h"
#include "platform_paths/platform_paths.h"

namespace carrowen::app_logger {
namespace {

using platform_paths::SystemRule;

struct LabelCase {
    std::string value;
    std::string label;
};

void PrintTo(const LabelCase& c, std::ostream* os) { *os << test::printable(c.value); }

class LabelFor : public ::testing::TestWithParam<LabelCase> {};

TEST_P(LabelFor, GivesKindDigestAndExtension) {
    EXPECT_EQ(label_for(GetParam().value), GetParam().label);
}

// Digests are the first six hex digits of the value's SHA-256.
INSTANTIATE_TEST_SUITE_P(
    Table, LabelFor,
    ::testing::Values(
        LabelCase{"abc", "name#ba7816"},
        // Kinds, first match wins.
        LabelCase{"ann.lee@example.com", "account#b7e0d8"},
        LabelCase{"a@b c", "name#941e43"},  // a space rules out an address
        LabelCase{"https://drive.google.com/file/d/1x/view", "link#eadcb3"},
        LabelCase{"HTTP server notes.txt", "link#228cc1"},
        LabelCase{"1AbCdEfGhIjKlMnOpQrStUvWxYz0123", "id#b4b69f"},
        LabelCase{"1short", "name#20a8c4"},
        LabelCase{"/Users/ann/Film.mov", "path#d49d3c.mov"},
        // Extensions: lower-cased, 1 to 5 letters or digits after the last dot.
        LabelCase{"archive.TAR", "name#0ff436.tar"},
        LabelCase{"Clip.MOV", "name#f1fcd4.mov"},
        LabelCase{"a.b.c.tar.gz", "name#7e4719.gz"},
        LabelCase{"photo.jpeg2", "name#1cdbb6.jpeg2"},
        LabelCase{"notes.backup2024", "name#a3690b"},
        LabelCase{"x.tar-gz", "name#846035"},
        LabelCase{".profile", "name#ba67a1"},
        LabelCase{"..x", "name#890173"},
        LabelCase{"Makefile", "name#76ed07"},
        LabelCase{"résumé.PDF", "name#6eb530.pdf"},
        LabelCase{"C:\\data\\", "path#4dad76"},
        // Bytes that are not UTF-8 are digested as replacement characters.
        LabelCase{"caf\xE9", "name#fb1552"}));

TEST(LabelForPaths, BackslashSeparatesComponentsOnlyUnderTheWindowsRule) {
    platform_paths::set_system_rule(SystemRule::Windows);
    EXPECT_EQ(label_for("dir\\.cfg"), "path#b9e7fe");  // last component ".cfg": no extension
    platform_paths::set_system_rule(SystemRule::Mac);
    EXPECT_EQ(label_for("dir\\.cfg"), "path#b9e7fe.cfg");
    platform_paths::set_system_rule(std::nullopt);
}

}  // namespace
}  // namespace carrowen::app_logger
