// The picker's item records and their order.

#include "drive_browser/drive_item.h"

#include <gtest/gtest.h>

#include <string>

#include "core/drive/drive_constants.h"
#include "core/drive/name_case.h"

namespace carrowen::core::drive_browser {
namespace {

const std::string FOLDER(drive::FOLDER_MIME);
const std::string SHORTCUT(drive::SHORTCUT_MIME);
// Stands in for the Workspace files below: items of this type expect isWorkspace true, while
// folders and unresolved shortcuts expect false.
const std::string DOC = "application/vnd.google-apps.document";

// Each case pairs a raw file record with the whole item expected from it. The items all carry the
// same eight keys, even when the input is not an object, so code reading an item can rely on each
// key being there. Unusable values turn into fixed defaults: an empty id or type, the name
// "Untitled", size 0 and a null time.
TEST(ToItem, NormalisesEveryKindOfFile) {
    struct Case {
        const char* what;
        Json file;
        Json item;
    };
    // A shortcut takes id and mimeType from its target but keeps its own name: s1 pointing at
    // folder d1 becomes item d1, type folder, still called "Link to Photos". The two target fields
    // fall back separately. With only targetId given, the id becomes t4 while mimeType stays the
    // shortcut's, so the item counts as a file. Details that are not an object leave the
    // shortcut's own id in place.
    const Case cases[] = {
        {"binary file",
         {{"id", "f1"}, {"name", "a.pdf"}, {"mimeType", "application/pdf"}, {"size", "123"},
          {"modifiedTime", "2024-05-01T10:00:00.000Z"}},
         {{"id", "f1"}, {"name", "a.pdf"}, {"type", "file"}, {"mimeType", "application/pdf"}, {"size", 123},
          {"modifiedTime", "2024-05-01T10:00:00.000Z"}, {"isWorkspace", false}, {"isShortcut", false}}},
        {"folder",
         {{"id", "d1"}, {"name", "Photos"}, {"mimeType", FOLDER}},
         {{"id", "d1"}, {"name", "Photos"}, {"type", "folder"}, {"mimeType", FOLDER}, {"size", 0},
          {"modifiedTime", nullptr}, {"isWorkspace", false}, {"isShortcut", false}}},
        {"workspace document",
         {{"id", "g1"}, {"name", "Notes"}, {"mimeType", DOC}, {"modifiedTime", nullptr}},
         {{"id", "g1"}, {"name", "Notes"}, {"type", "file"}, {"mimeType", DOC}, {"size", 0},
          {"modifiedTime", nullptr}, {"isWorkspace", true}, {"isShortcut", false}}},
        {"shortcut to a folder",
         {{"id", "s1"}, {"name", "Link to Photos"}, {"mimeType", SHORTCUT},
          {"shortcutDetails", {{"targetId", "d1"}, {"targetMimeType", FOLDER}}}},
         {{"id", "d1"}, {"name", "Link to Photos"}, {"type", "folder"}, {"mimeType", FOLDER}, {"size", 0},
          {"modifiedTime", nullptr}, {"isWorkspace", false}, {"isShortcut", true}}},
        {"shortcut to a document",
         {{"id", "s2"}, {"name", "Notes link"}, {"mimeType", SHORTCUT},
          {"shortcutDetails", {{"targetId", "g1"}, {"targetMimeType", DOC}}}},
         {{"id", "g1"}, {"name", "Notes link"}, {"type", "file"}, {"mimeType", DOC}, {"size", 0},
          {"modifiedTime", nullptr}, {"isWorkspace", true}, {"isShortcut", true}}},
        {"shortcut without details",
         {{"id", "s3"}, {"name", "Broken"}, {"mimeType", SHORTCUT}},
         {{"id", "s3"}, {"name", "Broken"}, {"type", "file"}, {"mimeType", SHORTCUT}, {"size", 0},
          {"modifiedTime", nullptr}, {"isWorkspace", false}, {"isShortcut", true}}},
        {"shortcut with a target id only",
         {{"id", "s4"}, {"name", "Half"}, {"mimeType", SHORTCUT}, {"shortcutDetails", {{"targetId", "t4"}}}},
         {{"id", "t4"}, {"name", "Half"}, {"type", "file"}, {"mimeType", SHORTCUT}, {"size", 0},
          {"modifiedTime", nullptr}, {"isWorkspace", false}, {"isShortcut", true}}},
        {"shortcut with details that are not a record",
         {{"id", "s5"}, {"name", "Odd"}, {"mimeType", SHORTCUT}, {"shortcutDetails", "t5"}},
         {{"id", "s5"}, {"name", "Odd"}, {"type", "file"}, {"mimeType", SHORTCUT}, {"size", 0},
          {"modifiedTime", nullptr}, {"isWorkspace", false}, {"isShortcut", true}}},
        {"no name, no type",
         {{"id", "x1"}},
         {{"id", "x1"}, {"name", "Untitled"}, {"type", "file"}, {"mimeType", ""}, {"size", 0},
          {"modifiedTime", nullptr}, {"isWorkspace", false}, {"isShortcut", false}}},
        {"fields of the wrong kind",
         {{"id", 7}, {"name", nullptr}, {"mimeType", 3}, {"size", "abc"}, {"modifiedTime", 5}},
         {{"id", ""}, {"name", "Untitled"}, {"type", "file"}, {"mimeType", ""}, {"size", 0},
          {"modifiedTime", nullptr}, {"isWorkspace", false}, {"isShortcut", false}}},
        {"not a record", Json::array({1, 2}),
         {{"id", ""}, {"name", "Untitled"}, {"type", "file"}, {"mimeType", ""}, {"size", 0},
          {"modifiedTime", nullptr}, {"isWorkspace", false}, {"isShortcut", false}}},
    };
    for (const auto& c : cases) {
        const Json item = to_item(c.file);
        EXPECT_EQ(item, c.item) << c.what;
        // The text form is stricter than the comparison above: it pins the order of the keys and
        // the way numbers are written, since 123 and 123.0 compare as equal but print differently.
        EXPECT_EQ(item.dump(), c.item.dump()) << c.what << ": key order";
    }
}

// Sizes may come as text or as JSON numbers, and whatever is not a plain non-negative whole number
// gives 0.
TEST(ToItem, SizeIsAWholeDecimalNumberOrZero) {
    struct Case {
        Json size;
        long long value;
    };
    // The text must be digits from first to last. A parser in the style of strtoll would not do
    // here, because it reads "12abc" as 12 and accepts "+5" and " 5". The largest value kept is
    // 2^63 - 1; one more gives 0 and is not clamped to the maximum.
    const Case cases[] = {
        {"123", 123},
        {"0", 0},
        {"9223372036854775807", 9223372036854775807LL},
        {"9223372036854775808", 0},  // beyond the range
        {"", 0},
        {"abc", 0},
        {"12abc", 0},
        {"1.5", 0},
        {"-5", 0},
        {"+5", 0},
        {" 5", 0},
        {nullptr, 0},
        {42, 42},
        {-3, 0},
        {Json::array(), 0},
    };
    // dump() keeps the quotes around text, so a failure message tells the string "42" from the
    // number 42.
    for (const auto& c : cases) EXPECT_EQ(parse_size(c.size), c.value) << c.size.dump();
}

TEST(SharedDriveAndFolderRecords, HaveTheirFixedShape) {
    // A shared drive is listed as a folder with one extra key, isDrive, placed between type and
    // mimeType. Comparing the text fixes that position as well as the values.
    EXPECT_EQ(shared_drive_item(Json{{"id", "0AD"}, {"name", "Team"}}).dump(),
              (Json{{"id", "0AD"}, {"name", "Team"}, {"type", "folder"}, {"isDrive", true}, {"mimeType", FOLDER},
                    {"size", 0}, {"modifiedTime", nullptr}, {"isWorkspace", false}, {"isShortcut", false}})
                  .dump());
    // The fallback name differs from the "Untitled" that to_item gives.
    EXPECT_EQ(shared_drive_item(Json{{"id", "0AE"}})["name"], "Shared drive");
    // This has the same eight keys in the same order as a folder from to_item, so a folder built
    // from just an id and a name can stand beside listed ones.
    EXPECT_EQ(folder_item("n1", "New").dump(),
              (Json{{"id", "n1"}, {"name", "New"}, {"type", "folder"}, {"mimeType", FOLDER}, {"size", 0},
                    {"modifiedTime", nullptr}, {"isWorkspace", false}, {"isShortcut", false}})
                  .dump());
}

// Gives the sort nothing but id, name and type, so the expected order has to come from these and
// the starting positions.
Json named(const std::string& id, const std::string& name, const std::string& type) {
    return Json{{"id", id}, {"name", name}, {"type", type}};
}

// Puts a space after each id, the last one included, which is why the expected strings end in a
// space. An id that is not a string makes get throw.
std::string ids(const Json& items) {
    std::string out;
    for (const auto& item : items) out += item["id"].get<std::string>() + " ";
    return out;
}

// Ties need a stable sort: Archive, archive and ARCHIVE fold to the same name and must stay in
// input order, a1 a2 a3. Likewise f-A precedes f-a because it came first, not because of its
// capital. Names compare without language rules, so both forms of "été" land after Zulu: their
// first UTF-8 byte, C3, is above the byte for z, 7A.
TEST(SortItems, FoldersFirstThenNameIgnoringCaseKeepingDriveOrderForTies) {
    Json items = Json::array({
        named("f-b", "beta.txt", "file"),
        named("d-z", "zoo", "folder"),
        named("f-A", "Alpha.txt", "file"),
        named("d-a1", "Archive", "folder"),
        named("f-a", "alpha.txt", "file"),
        named("d-a2", "archive", "folder"),
        named("d-a3", "ARCHIVE", "folder"),
        named("f-e1", "\xC3\x89t\xC3\xA9", "file"),  // Été
        named("f-e2", "\xC3\xA9t\xC3\xA9", "file"),  // été
        named("f-z", "Zulu", "file"),
    });
    sort_items(items);
    EXPECT_EQ(ids(items), "d-a1 d-a2 d-a3 d-z f-A f-a f-b f-z f-e1 f-e2 ");
}

TEST(LowerName, CoversTheCommonScriptsAndKeepsEverythingElse) {
    struct Case {
        std::string name, lower;
    };
    // Folding can change the lead byte too, as when D0 AF becomes D1 8F. The × sign sits among the
    // Latin-1 capitals, so a blanket shift of that range by 0x20 would turn it into ÷. The last
    // stray byte, C3, announces a second byte that never comes, so folding must not read past the
    // end. The Polish literal is split before D because D is a hex digit and would otherwise join
    // the escape.
    const Case cases[] = {
        {"ABC xyz 123", "abc xyz 123"},
        {"\xC3\x89T\xC3\x89 \xC3\x97", "\xC3\xA9t\xC3\xA9 \xC3\x97"},          // ÉTÉ × (× stays)
        {"\xC5\x81\xC3\x93" "D\xC5\xB9", "\xC5\x82\xC3\xB3" "d\xC5\xBA"},          // ŁÓDŹ
        {"\xCE\x91\xCE\xA9\xCE\x86", "\xCE\xB1\xCF\x89\xCE\xAC"},               // ΑΩΆ
        {"\xD0\x9C\xD0\x81\xD0\xAF", "\xD0\xBC\xD1\x91\xD1\x8F"},               // МЁЯ
        {"\xE1\xBA\xA0", "\xE1\xBA\xA1"},                                       // Ạ
        {"\xEF\xBC\xA1", "\xEF\xBD\x81"},                                       // full-width A
        {"\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\x81", "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\x81"},
        {std::string("A\xFF\xC3", 3), std::string("a\xFF\xC3", 3)},             // stray bytes kept
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(drive::lower_name(c.name), c.lower) << c.name;
}

}  // namespace
}  // namespace carrowen::core::drive_browser
