// Drive ids from pasted text, query escaping and Workspace types.

#include "core/drive/drive_ids.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/drive/drive_constants.h"

namespace carrowen::core::drive {
namespace {

constexpr const char* FOLDER_ID = "1AbCdEfGhIjKlMnOp_-q";
constexpr const char* FILE_ID = "0B1234567890abcdefXYZ";

TEST(ParseDriveId, FindsTheIdInEveryKindOfLink) {
    const std::string folder = FOLDER_ID;
    const std::string file = FILE_ID;
    struct Case {
        std::optional<std::string> value;
        std::string id;
    };
    const Case cases[] = {
        {"https://drive.google.com/drive/folders/" + folder, folder},
        {"https://drive.google.com/drive/u/1/folders/" + folder + "?usp=sharing", folder},
        {"https://drive.google.com/file/d/" + file + "/view?usp=drive_link", file},
        {"https://docs.google.com/document/d/" + file + "/edit#heading=h.x", file},
        {"https://docs.google.com/spreadsheets/d/" + file + "/edit?gid=0", file},
        {"https://drive.google.com/open?id=" + file, file},
        {"https://drive.google.com/uc?export=download&id=" + file, file},
        // Pattern order: the folder id wins over an id query key, wherever each stands.
        {"https://drive.google.com/open?id=" + file + "&next=/folders/" + folder, folder},
        {"https://drive.google.com/drive/folders/" + folder + "?id=" + file, folder},
        // "/file/d/" before the shorter "/d/" that another part of the link holds.
        {"https://x.example/d/" + folder + "/file/d/" + file, file},
        // Searched anywhere, surrounding white space trimmed.
        {"  \t see https://drive.google.com/drive/folders/" + folder + " here\n", folder},
        {"\n " + file + " \t", file},
        // Unicode white space too: no-break, ideographic and thin spaces, a line separator.
        {"\xC2\xA0" + file + "\xE3\x80\x80", file},
        {"\xE2\x80\x89 https://drive.google.com/drive/folders/short\xE2\x80\xA8",
         "https://drive.google.com/drive/folders/short"},
        {"\xC2\xA0\xC2\x85\xE3\x80\x80", ""},
        {"a\xC2\xA0" "b", "a\xC2\xA0" "b"},
        // Ids shorter than 10 characters match no pattern: the trimmed text comes back.
        {"  abc  ", "abc"},
        {"https://drive.google.com/drive/folders/short", "https://drive.google.com/drive/folders/short"},
        {"?id=123456789", "?id=123456789"},
        // Only the id characters are taken.
        {"/folders/" + folder + "!x", folder},
        {"", ""},
        {"   \t\r\n", ""},
        {std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto value = c.value ? std::optional<std::string_view>(*c.value) : std::nullopt;
        EXPECT_EQ(parse_drive_id(value), c.id) << c.value.value_or("<null>");
    }
}

TEST(ParseDriveId, LongAndHostileTextIsScannedWithoutTrouble) {
    // One id of a million characters, and a million near-misses of the shorter patterns.
    const std::string long_id(1'000'000, 'a');
    EXPECT_EQ(parse_drive_id("/folders/" + long_id), long_id);
    std::string near_misses;
    for (int i = 0; i < 100'000; ++i) near_misses += "/d/abcdefghi";
    EXPECT_EQ(parse_drive_id(near_misses + "?id=" + FILE_ID), FILE_ID);
    const std::string stray_bytes = std::string("\xff\xfe/folders/\xc3", 5) + FOLDER_ID;
    EXPECT_EQ(parse_drive_id(stray_bytes), stray_bytes);
}

TEST(EscapeQuery, BackslashesAreDoubledBeforeQuotesAreEscaped) {
    struct Case {
        std::string value, escaped;
    };
    const Case cases[] = {
        {"plain name", "plain name"},
        {"", ""},
        {"Ann's files", "Ann\\'s files"},
        {"a\\b", "a\\\\b"},
        {"\\'", "\\\\\\'"},  // two from the doubling, one before the quote
        {"''", "\\'\\'"},
        {"' or name contains '", "\\' or name contains \\'"},
        {"\xc3\xa9t\xc3\xa9 \"x\"", "\xc3\xa9t\xc3\xa9 \"x\""},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_query(c.value), c.escaped) << c.value;
}

TEST(IsWorkspaceMime, OnlyGoogleNativeDocumentTypes) {
    struct Case {
        std::string_view mime;
        bool workspace;
    };
    const Case cases[] = {
        {"application/vnd.google-apps.document", true},
        {"application/vnd.google-apps.spreadsheet", true},
        {"application/vnd.google-apps.form", true},
        {FOLDER_MIME, false},
        {SHORTCUT_MIME, false},
        {"application/pdf", false},
        {"application/vnd.google-apps", false},
        {"", false},
        {"text/application/vnd.google-apps.document", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_workspace_mime(c.mime), c.workspace) << c.mime;
}

}  // namespace
}  // namespace carrowen::core::drive
