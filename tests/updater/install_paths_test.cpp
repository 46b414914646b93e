/*
 * Runs tables of inputs through the functions that work out where the installed copy is, what its
 * process and side paths are called, and which team a codesign description names. The tests create
 * none of these paths, so the answers have to come from the text of the inputs. The trace in each
 * loop names the row that failed.
 */
#include "updater/install_paths.h"

#include <gtest/gtest.h>

#include "updater/mac_signature.h"

namespace carrowen::updater {
namespace {

TEST(InstallPaths, TheInstalledCopyComesFromTheRecordElseFromWhereTheUpdaterRuns) {
    struct Case {
        const char* record;
        InstallKind kind;
        bool packaged;
        const char* updater;
        const char* expected;
    };
    // A recorded path wins; a missing key, null and an empty string all count as no record. A
    // bundle is then searched for upwards from the updater, past updater.app to the .app around
    // it. An executable is looked for beside the updater, so /Program Files/Carrowen/updater.exe
    // gives /Program Files/Carrowen/Carrowen.exe.
    const Case cases[] = {
        {R"({"main_exe_path": "/Applications/Carrowen.app"})", InstallKind::AppBundle, true,
         "/x/updater.app/Contents/MacOS/updater", "/Applications/Carrowen.app"},
        // The main bundle, not the updater's own bundle inside it.
        {R"({"main_exe_path": ""})", InstallKind::AppBundle, true,
         "/Applications/Carrowen.app/Contents/Helpers/updater.app/Contents/MacOS/updater",
         "/Applications/Carrowen.app"},
        {R"({})", InstallKind::AppBundle, true, "/Apps/Renamed.app/Contents/MacOS/updater.app/Contents/MacOS/updater",
         "/Apps/Renamed.app"},
        {R"({"main_exe_path": null})", InstallKind::Executable, true, "/Program Files/Carrowen/updater.exe",
         "/Program Files/Carrowen/Carrowen.exe"},
        {R"({"main_exe_path": "C:/P/Carrowen.exe"})", InstallKind::Executable, true, "/P/updater.exe",
         "C:/P/Carrowen.exe"},
        // Not inside any bundle, not macOS: nothing is known.
        {R"({})", InstallKind::AppBundle, true, "/usr/local/bin/updater", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.updater);
        InstallContext context{c.kind, c.updater, c.packaged};
        // generic_string uses forward slashes on every platform, so one table of expected texts is
        // enough.
        EXPECT_EQ(current_app_path(nlohmann::ordered_json::parse(c.record), context).generic_string(), c.expected);
    }
}

TEST(InstallPaths, ProcessNamesAndSidePaths) {
    // A bundle's process is named after the bundle without .app, while an executable keeps its
    // extension.
    EXPECT_EQ(process_name_for("/A/Carrowen.app", InstallKind::AppBundle), "Carrowen");
    EXPECT_EQ(process_name_for("/A/Other.app", InstallKind::AppBundle), "Other");
    EXPECT_EQ(process_name_for("C:/P/Carrowen.exe", InstallKind::Executable), "Carrowen.exe");
    EXPECT_EQ(bundle_executable("/A/Carrowen.app").generic_string(), "/A/Carrowen.app/Contents/MacOS/Carrowen");
    // The suffix goes after the whole name, extension included, so the side path stays in the
    // folder of the installed copy.
    EXPECT_EQ(backup_path_for("/A/Carrowen.app").generic_string(), "/A/Carrowen.app.old");
    EXPECT_EQ(staging_path_for("/A/Carrowen.exe").generic_string(), "/A/Carrowen.exe.new");
}

TEST(TeamId, ReadFromTheFirstTeamIdentifierLine) {
    struct Case {
        const char* output;
        std::optional<std::string> team;
    };
    // The key must stand at the start of a line, and the first such line decides. The value runs
    // from the first equals sign to the line's end, so "A=B" stays whole, and outer blanks and the
    // carriage return are cut: "  AB12 \r" gives AB12. An empty value or "not set" means no team.
    const Case cases[] = {
        {"Executable=/A\nAuthority=Developer ID\nTeamIdentifier=AB12CD34EF\nSealed Resources version=2\n",
         "AB12CD34EF"},
        {"TeamIdentifier=  AB12 \r\nTeamIdentifier=SECOND\n", "AB12"},
        {"TeamIdentifier=A=B\n", "A=B"},
        {"Signature=adhoc\nTeamIdentifier=not set\n", std::nullopt},
        {"TeamIdentifier=\n", std::nullopt},
        {"  TeamIdentifier=INDENTED\n", std::nullopt},
        {"/A: code object is not signed at all\n", std::nullopt},
        {"", std::nullopt},
        {"TeamIdentifier=LAST", "LAST"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(parse_team_id(c.output), c.team);
    }
}

}  // namespace
}  // namespace carrowen::updater
