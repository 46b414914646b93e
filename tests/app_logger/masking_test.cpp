#include <gtest/gtest.h>

#include <optional>

#include <string>
#include <vector>

#include "app_logger/scrubbing.h"

namespace carrowen::app_logger {
namespace {

// Expected texts are built with label_for itself, so the tables fix where a label goes and which
// value it stands for, not what a label looks like.
std::string L(const std::string& value) { return label_for(value); }

// googletest builds the parameter tables before any SetUpTestSuite runs, so the expected labels
// are computed before the values are registered. A label must therefore depend on the value alone.
struct MaskCase {
    const char* about;
    std::string text;
    std::string expected;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MaskCase. Without it a failing case would be shown as a dump of the object's bytes.
void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.about; }

class MaskRegistered : public ::testing::TestWithParam<MaskCase> {
protected:
    static void SetUpTestSuite() {
        // "ab" and the accented pair after it are registered only to show that they are ignored:
        // the pair takes four bytes but is two characters, so length is counted in characters.
        sensitive({"report", "Film.mov", "/Users/a/Film.mov", "ab", "\xC3\xA9\xC3\xA9", "r\xC3\xA9sum\xC3\xA9"});
        sensitive({"Holiday 2023"}, true);
    }
};

TEST_P(MaskRegistered, ReplacesBoundedOccurrences) {
    EXPECT_EQ(mask(GetParam().text), GetParam().expected);
}

// A match counts only if no word character touches it on either side. In "reports, report,
// (report)" the first hit is followed by "s" and passed over, and the search goes on to label the
// other two. The full path case also depends on registered values going before the path pattern:
// that pattern runs on over spaces and would swallow " now".
INSTANTIATE_TEST_SUITE_P(
    Table, MaskRegistered,
    ::testing::Values(
        MaskCase{"whole word", "open report now", "open " + L("report") + " now"},
        MaskCase{"a dot ends the word", "open report.pdf", "open " + L("report") + ".pdf"},
        MaskCase{"longer word", "open reports now", "open reports now"},
        MaskCase{"underscore and digit are word characters", "report_1 2report",
                 "report_1 2report"},
        MaskCase{"every occurrence, after one inside a word", "reports, report, (report)",
                 "reports, " + L("report") + ", (" + L("report") + ")"},
        MaskCase{"Unicode letter before", "\xC3\xA9report", "\xC3\xA9report"},
        MaskCase{"Unicode letter after", "report\xC3\x9F", "report\xC3\x9F"},
        MaskCase{"CJK letters around", "\xE6\x97\xA5report\xE6\x9C\xAC",
                 "\xE6\x97\xA5report\xE6\x9C\xAC"},
        MaskCase{"Arabic-Indic digit before", "\xD9\xA3report", "\xD9\xA3report"},
        MaskCase{"symbol is not a word character", "report\xE2\x82\xAC",
                 L("report") + "\xE2\x82\xAC"},
        MaskCase{"stray byte is not a word character", "\xFFreport", "\xFF" + L("report")},
        MaskCase{"value with non-ASCII letters", "cv r\xC3\xA9sum\xC3\xA9.", "cv " + L("r\xC3\xA9sum\xC3\xA9") + "."},
        MaskCase{"full path wins over its base name", "Uploading /Users/a/Film.mov now",
                 "Uploading " + L("/Users/a/Film.mov") + " now"},
        MaskCase{"base name alone", "Film.mov done", L("Film.mov") + " done"},
        MaskCase{"pinned value with a space", "album Holiday 2023: 4 files",
                 "album " + L("Holiday 2023") + ": 4 files"},
        MaskCase{"too short to register", "ab cd", "ab cd"},
        MaskCase{"two characters, four bytes", "\xC3\xA9\xC3\xA9 x", "\xC3\xA9\xC3\xA9 x"}));

// The hyphen is not a word character, so both candidates in each text have proper boundaries and
// only their priority decides.
TEST(MaskRegisteredOrder, LongerValueFirstThenRegistrationOrderPinnedFirst) {
    // Overlapping values of equal length: the first in snapshot order wins.
    sensitive({"ab-cd", "cd-ef"});
    // Both values need the shared "cd". "ab-cd" was registered first and takes it, which leaves
    // "-ef" as plain text.
    EXPECT_EQ(mask("x ab-cd-ef"), "x " + L("ab-cd") + "-ef");
    sensitive({"gh-ij"});
    sensitive({"ij-kl"}, true);
    // "gh-ij" was registered earlier and stands further left, yet the pinned "ij-kl" wins. Neither
    // position in the text nor age beats pinning when the lengths are equal.
    EXPECT_EQ(mask("x gh-ij-kl"), "x gh-" + L("ij-kl"));
    // A longer value goes first whatever the order.
    sensitive({"mn-op", "mn-op-qr"});
    // Taking the five characters of "mn-op" first would leave "-qr" readable behind the label.
    EXPECT_EQ(mask("x mn-op-qr"), "x " + L("mn-op-qr"));
}

TEST(MaskRegisteredOrder, FullPathWithBaseNameGivesOnePathLabel) {
    // Registered in both orders across this test and the table above.
    sensitive({"/Users/b/Clip.mov"});
    // The base name is also a bounded match inside the path, after the slash. Only the longer path
    // going first keeps the folder part from staying readable.
    sensitive({"Clip.mov"});
    const std::string masked = mask("copy /Users/b/Clip.mov and Clip.mov");
    EXPECT_EQ(masked, "copy " + L("/Users/b/Clip.mov") + " and " + L("Clip.mov"));
    // The first and last positions agree only if there is no second path label, so the base name
    // on its own must get another kind of label.
    EXPECT_EQ(masked.find("path#"), masked.rfind("path#"));
}

// Registers nothing, so the labels expected here must come from the patterns.
class MaskFallBack : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskFallBack, LabelsUnregisteredData) {
    EXPECT_EQ(mask(GetParam().text), GetParam().expected);
}

// 31 characters long. It is labelled between spaces, but not after an "x" or between hyphens,
// since those would make it part of a longer run; nor is the run of 63 characters in the "too
// long" case.
const std::string DRIVE_ID = "1AbCdEfGhIjKlMnOpQrStUvWxYz0123";

// A local path runs on over spaces, so " to Drive" ends up inside the label. It stops at a colon
// with a space, an arrow, a comma, an opening parenthesis, a quote, a line break or a bar. One
// e-mail literal is split after \xA9 because the "a" that follows would otherwise be read as
// another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Table, MaskFallBack,
    ::testing::Values(
        // Links
        MaskCase{"Drive link", "see https://drive.google.com/file/d/1x/view now",
                 "see " + L("https://drive.google.com/file/d/1x/view") + " now"},
        MaskCase{"Docs link ends at a quote", "url='http://docs.google.com/document/d/x?a=b'",
                 "url='" + L("http://docs.google.com/document/d/x?a=b") + "'"},
        MaskCase{"other Google host", "https://www.google.com/search?q=1",
                 "https://www.google.com/search?q=1"},
        // Addresses
        MaskCase{"e-mail", "signed in as ann.lee+drive@mail.example.co.uk, ok",
                 "signed in as " + L("ann.lee+drive@mail.example.co.uk") + ", ok"},
        MaskCase{"stray bytes do not stop the patterns", "\xFF mail ann@example.com \xC3",
                 "\xFF mail " + L("ann@example.com") + " \xC3"},
        MaskCase{"no dot after the at sign", "user@localhost", "user@localhost"},
        MaskCase{"e-mail at the start of a line", "ann@example.com wrote",
                 L("ann@example.com") + " wrote"},
        MaskCase{"e-mail after punctuation", "(ann@example.com);to:bo@example.org",
                 "(" + L("ann@example.com") + ");to:" + L("bo@example.org")},
        MaskCase{"a letter outside ASCII belongs to the address", "\xC3\xA9" "ann@example.com",
                 L("\xC3\xA9" "ann@example.com")},
        MaskCase{"the whole address, never its tail", "x.y-z+tag@example.com",
                 L("x.y-z+tag@example.com")},
        MaskCase{"an address right after one whose domain stopped inside the run",
                 "a@example.org..ann.lee@example.com", L("a@example.org") + L("..ann.lee@example.com")},
        // Drive ids
        MaskCase{"free-standing id", "file " + DRIVE_ID + " gone", "file " + L(DRIVE_ID) + " gone"},
        MaskCase{"id inside a word", "x" + DRIVE_ID + " -" + DRIVE_ID + "-",
                 "x" + DRIVE_ID + " -" + DRIVE_ID + "-"},
        MaskCase{"too long for an id", "2" + DRIVE_ID + DRIVE_ID, "2" + DRIVE_ID + DRIVE_ID},
        // Local paths
        MaskCase{"spaces do not end a path", "Uploading C:\\x\\y.txt to Drive",
                 "Uploading " + L("C:\\x\\y.txt to Drive")},
        MaskCase{"colon and space end a path", "Open /Users/ann/My Files/a.txt: denied",
                 "Open " + L("/Users/ann/My Files/a.txt") + ": denied"},
        MaskCase{"arrow between two paths", "copy /home/ann/a.txt -> /Volumes/USB/b.txt",
                 "copy " + L("/home/ann/a.txt") + " -> " + L("/Volumes/USB/b.txt")},
        MaskCase{"comma and parenthesis", "D:/data/x.csv, \\\\server\\share\\f.doc (42 bytes)",
                 L("D:/data/x.csv") + ", " + L("\\\\server\\share\\f.doc") + " (42 bytes)"},
        MaskCase{"trailing dots and spaces follow the label", "Saved to /home/ann/notes. ",
                 "Saved to " + L("/home/ann/notes") + ". "},
        MaskCase{"quotes and line breaks end a path", "'/home/ann/a b'\n/home/ann/c|x",
                 "'" + L("/home/ann/a b") + "'\n" + L("/home/ann/c") + "|x"},
        MaskCase{"drive letter inside a word", "XC:\\foo and /usr/lib/x", "XC:\\foo and /usr/lib/x"},
        // Our own source files appear in traces relative to the repository and stay readable;
        // any absolute path is the user's (or the build machine's), whatever its extension.
        MaskCase{"trace line", "  at core/stores/json_store.cpp:12 in save_json",
                 "  at core/stores/json_store.cpp:12 in save_json"},
        MaskCase{"user source file on a home folder", "Uploading /home/anna/projects/x.cpp, done",
                 "Uploading " + L("/home/anna/projects/x.cpp") + ", done"},
        MaskCase{"user header files, any case",
                 "at /home/dev/x/logger.H, at C:\\Users\\anna\\a.cpp, at /Users/d/w.mm",
                 "at " + L("/home/dev/x/logger.H") + ", at " + L("C:\\Users\\anna\\a.cpp") +
                     ", at " + L("/Users/d/w.mm")},
        MaskCase{"error message with a user path", "Error: cannot open /Users/ann/Taxes 2023.pdf",
                 "Error: cannot open " + L("/Users/ann/Taxes 2023.pdf")}));

// Values are registered in a fresh block of 500 so the test holds whatever ran before.
std::vector<nlohmann::json> numbered(const std::string& prefix, int from, int to) {
    std::vector<nlohmann::json> values;
    // `to` is excluded: 0 to 500 gives the suffixes 0 to 499, and 500 to 501 gives a single value.
    for (int i = from; i < to; ++i) values.emplace_back(prefix + std::to_string(i));
    return values;
}

// Tells whether a value is registered only if no pattern matches it as well. An e-mail address
// would be masked in either case.
bool masked(const std::string& value) { return mask(value) != value; }

TEST(SensitiveRecentStore, The501stValueEvictsTheOldest) {
    sensitive(numbered("evict-", 0, 500));
    EXPECT_TRUE(masked("evict-0"));
    EXPECT_TRUE(masked("evict-499"));
    // The 500 values before this fill the recent store exactly, so one more pushes out evict-0 and
    // nothing else.
    sensitive(numbered("evict-", 500, 501));
    EXPECT_FALSE(masked("evict-0"));
    EXPECT_TRUE(masked("evict-1"));
    EXPECT_TRUE(masked("evict-500"));
}

TEST(SensitiveRecentStore, RegisteringAgainMakesAValueTheNewest) {
    sensitive(numbered("again-", 0, 500));
    // Moves again-0 from the oldest place to the newest, which leaves again-1 as the next to go.
    sensitive({"again-0"});
    // Two new values push out two old ones, again-1 and again-2. Had the second registration not
    // counted, again-0 would have gone in place of again-2.
    sensitive(numbered("again-", 500, 502));
    EXPECT_TRUE(masked("again-0"));
    EXPECT_FALSE(masked("again-1"));
    EXPECT_FALSE(masked("again-2"));
    EXPECT_TRUE(masked("again-3"));
}

TEST(SensitivePinnedStore, SurvivesAnyNumberOfRegistrations) {
    sensitive({"pinned-account@example.com", "Pinned Name"}, true);
    sensitive(numbered("flood-", 0, 1200));
    // Only the name is checked, because the pinned address would be labelled by the e-mail pattern
    // even if it had been lost.
    EXPECT_EQ(mask("hi Pinned Name"), "hi " + L("Pinned Name"));
    // In both stores: eviction from the recent one leaves the pinned one in force.
    sensitive({"both-stores"}, true);
    sensitive({"both-stores"});
    // 600 values are more than the recent store holds, so its copy of "both-stores" is certainly
    // gone by the check.
    sensitive(numbered("flood2-", 0, 600));
    EXPECT_TRUE(masked("both-stores"));
}

// The names of a file in flight, while other workers register hundreds of files.
TEST(SensitiveHold, KeepsValuesWhileHeldAndThenTheyAreRecentOnes) {
    std::optional<SensitiveHold> in_flight(std::in_place,
                                           std::vector<std::string>{"held-long-movie.mkv", "/held/long-movie.mkv"});
    const SensitiveHold same_file_again({"held-long-movie.mkv"});  // a second worker on it
    sensitive(numbered("flight-", 0, 1200));
    EXPECT_TRUE(masked("held-long-movie.mkv"));
    EXPECT_TRUE(masked("/held/long-movie.mkv"));
    in_flight.reset();
    EXPECT_TRUE(masked("held-long-movie.mkv")) << "the other hold still has it";
    EXPECT_TRUE(masked("/held/long-movie.mkv")) << "released values are the newest recent ones";
    sensitive(numbered("after-", 0, 500));
    EXPECT_FALSE(masked("/held/long-movie.mkv"));
    EXPECT_TRUE(masked("held-long-movie.mkv"));
}

TEST(Sensitive, IgnoresValuesThatAreNotTextOrTooShort) {
    // The one usable value comes last, so the call must skip unusable entries and carry on. Text
    // inside an array is not looked into.
    sensitive({nlohmann::json(123456), nlohmann::json(nullptr), nlohmann::json("xy"),
               nlohmann::json::array({"inside-array"}), nlohmann::json("json-value")});
    EXPECT_FALSE(masked("123456"));
    EXPECT_FALSE(masked("inside-array"));
    EXPECT_EQ(mask("got json-value"), "got " + L("json-value"));
}

}  // namespace
}  // namespace carrowen::app_logger
