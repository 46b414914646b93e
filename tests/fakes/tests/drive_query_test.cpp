// The query language decides what the picker and the engines see; a fake that matches
// too much or too little would hide their mistakes.

#include <algorithm>

#include "tests/fakes/drive_error.h"
#include "tests/fakes/drive_query.h"
#include "tests/fakes/tests/drive_test_client.h"

namespace carrowen::fakes {
namespace {

// Sends files.list queries to a small seeded Drive and compares the names that come back; two
// further tests call the query parser and the word matcher directly. SetUp fills a new fake for
// each fixture test, and names() turns either outcome of a request, a list or a refusal, into a
// vector of strings, so that one form of EXPECT_EQ covers both. The expected lists are complete
// answers, so an item added to SetUp can change the result of many cases at once.
class DriveQueryTest : public DriveTest {
protected:
    void SetUp() override {
        DriveTest::SetUp();
        reports_ = drive_.add_folder("Reports");
        drive_.set_starred(reports_, true);
        // Holds an apostrophe and one backslash, the two characters that the queries below have to
        // escape.
        drive_.add_file("quinn's paper\\essay.txt", "root", "q");
        drive_.add_file("HelloWorld.txt", "root", "h", "text/plain");
        // The underscore makes World a word of its own: contains 'World' finds this file and not
        // HelloWorld.txt.
        drive_.add_file("Hello_World.md", "root", "w", "text/markdown");
        drive_.add_workspace_file("Budget 2024", "root", "application/vnd.google-apps.spreadsheet");
        const auto old = drive_.add_file("old.bin", "root", "o");
        // The one trashed item, and with its 2020 date the one that a modifiedTime before 2021
        // finds.
        drive_.set_trashed(old, true);
        drive_.set_modified_time(old, "2020-05-01T10:00:00.000Z");
        drive_.add_file("q1.pdf", reports_, "%PDF", "application/pdf");
        team_ = drive_.add_folder("Team notes");
        drive_.add_file("notes.txt", team_, "n", "text/plain");
        // The cases count on this taking the folder out of root, where Reports stays, and on
        // neither it nor notes.txt being owned by me.
        drive_.set_shared_with_me(team_, true);
        const auto engineering = drive_.add_shared_drive("Engineering");
        drive_.add_workspace_file("design", engineering, "application/vnd.google-apps.document");
        drive_.set_hidden(drive_.add_file("secret.txt", "root", "s"), true);
    }

    // Names of what files.list answers for `q`, sorted; or "400 <location>" for a refusal.
    std::vector<std::string> names(const std::string& q, core::http::Params extra = {}) {
        // An empty q is sent too; the shared-drive test uses that to list without a filter.
        extra.emplace_back("q", q);
        extra.emplace_back("fields", "files(name)");
        const DriveAnswer answer = list(extra);
        if (answer.status != 200) {
            // Status 400 with reason invalid and location q becomes the single entry "400 invalid
            // q", which matches none of the seeded names.
            return {std::to_string(answer.status) + " " + answer.reason() + " " +
                    answer.json["error"]["errors"][0].value("location", "")};
        }
        std::vector<std::string> out;
        for (const auto& file : answer.json["files"]) out.push_back(file["name"]);
        // Listing order is not under test. The sort is by byte, so HelloWorld.txt comes before
        // Hello_World.md ('W' is 0x57, '_' is 0x5F).
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string reports_, team_;
};

TEST_F(DriveQueryTest, TermsCombineAsDriveEvaluatesThem) {
    using Names = std::vector<std::string>;
    const std::string root_files = "'root' in parents";
    // Reports is starred, but q1.pdf inside it is not. In "hello or q1.pdf and starred" the
    // right-hand pair therefore finds nothing and the two Hello files remain; grouping the "or"
    // first would leave no result at all. essay.txt was added without a type and must not match
    // 'text/'.
    const std::vector<std::pair<std::string, Names>> cases = {
        // Listing a folder includes trashed items unless asked not to.
        {root_files, {"Budget 2024", "Hello_World.md", "HelloWorld.txt", "Reports", "old.bin", "quinn's paper\\essay.txt"}},
        {root_files + " and trashed = false",
         {"Budget 2024", "Hello_World.md", "HelloWorld.txt", "Reports", "quinn's paper\\essay.txt"}},
        {"'" + drive_.root_id() + "' in parents and trashed = true", {"old.bin"}},
        {"trashed", {"old.bin"}},
        {"name = 'HELLOWORLD.txt'", {"HelloWorld.txt"}},
        {"name != 'q1.pdf' and 'root' in parents and not trashed",
         {"Budget 2024", "Hello_World.md", "HelloWorld.txt", "Reports", "quinn's paper\\essay.txt"}},
        // contains: prefixes of words, not substrings.
        {"name contains 'Hello'", {"Hello_World.md", "HelloWorld.txt"}},
        {"name contains 'World'", {"Hello_World.md"}},
        {"name contains 'ello'", {}},
        {"name contains 'quinn\\'s paper\\\\essay'", {"quinn's paper\\essay.txt"}},
        {"name = 'quinn\\'s paper\\\\essay.txt'", {"quinn's paper\\essay.txt"}},
        {"mimeType = 'application/vnd.google-apps.folder'", {"Reports", "Team notes"}},
        {"mimeType = \"application/pdf\"", {"q1.pdf"}},
        {"mimeType contains 'text/'", {"Hello_World.md", "HelloWorld.txt", "notes.txt"}},
        {"mimeType != 'application/vnd.google-apps.folder' and " + root_files + " and trashed = false",
         {"Budget 2024", "Hello_World.md", "HelloWorld.txt", "quinn's paper\\essay.txt"}},
        {"sharedWithMe", {"Team notes"}},
        {"sharedWithMe = true and name contains 'team'", {"Team notes"}},
        {"'" + team_ + "' in parents", {"notes.txt"}},
        {"'me' in owners and name contains 'notes'", {}},
        {"starred = true", {"Reports"}},
        {"starred != true and name contains 'q1'", {"q1.pdf"}},
        // "and" binds tighter than "or"; "not" tighter than both.
        {"name contains 'hello' or name = 'q1.pdf' and starred", {"Hello_World.md", "HelloWorld.txt"}},
        {"(name contains 'hello' or name = 'q1.pdf') and not trashed", {"Hello_World.md", "HelloWorld.txt", "q1.pdf"}},
        {"not name contains 'hello' and " + root_files, {"Budget 2024", "Reports", "old.bin", "quinn's paper\\essay.txt"}},
        {"NOT (starred OR trashed) AND " + root_files + " And name contains 'b'", {"Budget 2024"}},
        {"modifiedTime < '2021-01-01T00:00:00'", {"old.bin"}},
        {"modifiedTime > '2021-01-01T00:00:00+02:00' and name = 'old.bin'", {}},
        // Hidden items and shared drives' items stay out of an ordinary listing.
        {"name contains 'secret' or name = 'design'", {}},
    };
    for (const auto& [q, expected] : cases) {
        Names sorted = expected;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(names(q), sorted) << q;
    }
}

TEST_F(DriveQueryTest, RefusesWhatDriveRefusesAtLocationQ) {
    // Beside broken syntax there are fields used in a way they do not take: parents goes with
    // "in", and starred with a bare true, not a quoted one. The last entry is well formed, so only
    // its 100 levels can be the reason for the refusal.
    const std::vector<std::string> bad = {
        "name = 'unterminated",   "title = 'x'",           "id = 'x'",          "'x' in name",
        "parents = 'x'",          "name contains",         "(name = 'a'",       "name = 'a')",
        "trashed = maybe",        "name = 'a' and",        "name = x",          "modifiedTime > 'yesterday'",
        "fullText = 'x'",         "name ~ 'x'",            "starred = 'true'", "and name = 'a'",
        std::string(100, '(') + "starred" + std::string(100, ')'),
    };
    for (const auto& q : bad) EXPECT_EQ(names(q), std::vector<std::string>{"400 invalid q"}) << q;
}

TEST(DriveQueryParseTest, DeepNestingIsRefusedInsteadOfExhaustingTheStack) {
    const auto nested = [](const std::string& open, std::size_t depth, const std::string& close) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) text += open;
        text += "starred";
        for (std::size_t i = 0; i < depth; ++i) text += close;
        return text;
    };
    // Ten levels pass and 200 do not. At 200,000 a parser that recursed once per level without a
    // limit could overflow the stack. The rows reach that depth through parentheses, through a
    // chain of "not", and through parentheses that are never closed.
    const std::pair<std::string, bool> cases[] = {
        {nested("(", 10, ")"), true},
        {nested("not (", 10, ")"), true},
        {nested("(", 200, ")"), false},
        {nested("(", 200'000, ")"), false},
        {nested("not ", 200'000, ""), false},
        {nested("(", 200'000, ""), false},
    };
    for (const auto& [q, accepted] : cases) {
        bool parsed = true;
        try {
            DriveQuery::parse(q, files_query_grammar());
        } catch (const DriveApiError& error) {
            parsed = false;
            EXPECT_EQ(error.status, 400);
            EXPECT_EQ(error.location, "q");
        }
        // Prints only the start and the length, because the chain of "not" is 4 * 200,000 + 7 =
        // 800,007 characters long.
        EXPECT_EQ(parsed, accepted) << q.substr(0, 40) << " (" << q.size() << " characters)";
    }
}

TEST_F(DriveQueryTest, SharedDriveItemsNeedTheAllDrivesParameters) {
    const auto answer = call("GET", "/drive/v3/drives", {{"fields", "drives(id,name)"}});
    ASSERT_EQ(answer.status, 200);
    // SetUp keeps no id for the shared drive, so it is read back from the API; Engineering is the
    // one drive there.
    const std::string drive_id = answer.json["drives"][0]["id"];
    const std::string in_drive = "'" + drive_id + "' in parents";
    // Without the two parameters the items are left out silently: an empty list, not an error.
    EXPECT_EQ(names(in_drive), std::vector<std::string>{});
    EXPECT_EQ(names(in_drive, {{"supportsAllDrives", "true"}, {"includeItemsFromAllDrives", "true"}}),
              std::vector<std::string>{"design"});
    EXPECT_EQ(names("", {{"corpora", "drive"}, {"driveId", drive_id}, {"supportsAllDrives", "true"},
                         {"includeItemsFromAllDrives", "true"}}),
              std::vector<std::string>{"design"});
    // With corpora=drive a missing parameter is refused under its own name, and an unknown driveId
    // gives 404 and not an empty list.
    EXPECT_EQ(names("", {{"corpora", "drive"}, {"driveId", drive_id}}),
              std::vector<std::string>{"400 invalid includeItemsFromAllDrives"});
    EXPECT_EQ(names("", {{"corpora", "drive"}, {"includeItemsFromAllDrives", "true"}}),
              std::vector<std::string>{"400 invalid driveId"});
    EXPECT_EQ(names("", {{"corpora", "drive"}, {"driveId", "0ANoSuchDriveUk9PVA"}, {"includeItemsFromAllDrives", "true"}}),
              std::vector<std::string>{"404 notFound driveId"});
    EXPECT_EQ(names("name = 'design' or name = 'notes.txt'", {{"corpora", "allDrives"}, {"includeItemsFromAllDrives", "true"}}),
              (std::vector<std::string>{"design", "notes.txt"}));
}

TEST(WordsPrefixMatchTest, SplitsAtEverythingButLettersAndDigits) {
    // Q1 report.pdf splits into Q1, report and pdf, so 'rep q' matches though its words come in
    // the other order, while 'port' begins none of them. Case is ignored beyond ASCII too, and an
    // empty query matches.
    const std::tuple<std::string, std::string, bool> cases[] = {
        {"HelloWorld", "Hello", true},  {"HelloWorld", "World", false}, {"Hello_World", "world", true},
        {"Q1 report.pdf", "rep q", true}, {"Q1 report.pdf", "port", false}, {"Ünïcode name", "ünï", true},
        {"anything", "", true},
    };
    for (const auto& [name, query, expected] : cases) EXPECT_EQ(words_prefix_match(name, query), expected) << name << " / " << query;
}

}  // namespace
}  // namespace carrowen::fakes
