// The window's page, colour and the call that hands a status to the page.
#include <gtest/gtest.h>

#include "tests/updater/stand_in_commands.h"
#include "updater/appearance.h"
#include "updater/page_call.h"

namespace carrowen::updater {
namespace {

namespace fs = std::filesystem;
using namespace carrowen::testing;

// The files are added from the lowest priority upwards. At first none exists and the last
// candidate, the build folder, is returned anyway; after that each new page must win over those
// already there.
TEST(Appearance, ThePageIsTheFirstCandidateThatExistsElseTheLast) {
    TempDir dir;
    const fs::path exe_dir = dir.path() / "Carrowen.app/Contents/Helpers/updater.app/Contents/MacOS";
    fs::create_directories(exe_dir);
    const fs::path built = dir.path() / "build/web";
    const auto candidates = web_path_candidates(exe_dir, dir.path() / "res", built);
    ASSERT_EQ(candidates.size(), 7u);
    EXPECT_EQ(get_web_path(candidates), (built / "updater.html").lexically_normal());

    // The main bundle's page, as the bundle layout ships it.
    fs::create_directories(dir.path() / "Carrowen.app/Contents/Resources/web");
    // Seen from exe_dir this is four levels up, at the outer Contents folder, and then down into
    // Resources/web.
    write_file(dir.path() / "Carrowen.app/Contents/Resources/web/updater.html", "");
    EXPECT_EQ(get_web_path(candidates), dir.path() / "Carrowen.app/Contents/Resources/web/updater.html");

    fs::create_directories(exe_dir.parent_path() / "Resources/web");
    // The page in the updater's own bundle goes before the one in the main bundle.
    write_file(exe_dir.parent_path() / "Resources/web/updater.html", "");
    EXPECT_EQ(get_web_path(candidates), (exe_dir.parent_path() / "Resources/web/updater.html").lexically_normal());

    fs::create_directories(dir.path() / "res/web");
    // The folder passed as the second argument goes before both bundles.
    write_file(dir.path() / "res/web/updater.html", "");
    EXPECT_EQ(get_web_path(candidates), dir.path() / "res/web/updater.html");
}

TEST(Appearance, TheInstalledPackageFindsItsSharedPage) {
    TempDir dir;
    const fs::path exe_dir = dir.path() / "usr/lib/carrowen";
    fs::create_directories(exe_dir);
    fs::create_directories(dir.path() / "usr/share/carrowen/web");
    write_file(dir.path() / "usr/share/carrowen/web/updater.html", "");
    // From usr/lib/carrowen the page is two levels up and then down share/carrowen/web. The other
    // two places are empty here and must not get in the way.
    EXPECT_EQ(get_web_path(web_path_candidates(exe_dir, {}, {})), dir.path() / "usr/share/carrowen/web/updater.html");
}

TEST(Appearance, DarkOnlyWhenTheSystemSaysDark) {
    {
        StandInCommands commands;
        // A failing command counts as light, not as an error.
        commands.fail("defaults", "The domain/default pair does not exist");
        EXPECT_FALSE(system_is_dark());
    }
    // Letter case and the newline at the end don't matter: "Dark\n" and "DARK" both mean dark.
    for (const auto& [output, dark] : std::vector<std::pair<std::string, bool>>{{"Dark\n", true}, {"DARK", true}, {"Light\n", false}}) {
        TempDir dir;
        write_file(dir.path() / "defaults", "#!/bin/sh\nprintf '" + output + "'\n");
        fs::permissions(dir.path() / "defaults", fs::perms::owner_all);
        // Each round puts its own `defaults` script first on PATH and restores the old value, so
        // the next round can't run this one.
        const std::string old = std::getenv("PATH");
        setenv("PATH", (dir.path().string() + ":" + old).c_str(), 1);
        EXPECT_EQ(system_is_dark(), dark) << output;
        setenv("PATH", old.c_str(), 1);
    }
    EXPECT_EQ(window_background(true), "#0c1320");
    EXPECT_EQ(window_background(false), "#fbfbfa");
}

TEST(PageCall, TextsCannotBreakOutOfTheCall) {
    // The quotes, the newline and the backslash would each end or break a JavaScript string if
    // they were copied as they are. They must come out as escapes, while 60 is passed as a plain
    // number.
    const UpdateStatus status{"Couldn't \"update\"", "a\nb</script>\\", 60, "error"};
    EXPECT_EQ(on_update_status_script(status),
              "if (typeof window.onUpdateStatus === 'function') { try { window.onUpdateStatus("
              "\"Couldn't \\\"update\\\"\", \"a\\nb</script>\\\\\", 60, \"error\"); } catch (e) {} }");
    // The byte FF can't occur in UTF-8. It is replaced by U+FFFD, the bytes EF BF BD, and the call
    // is still built.
    const UpdateStatus broken{"\xff", "", 0, "working"};
    EXPECT_NE(on_update_status_script(broken).find("window.onUpdateStatus(\"\xEF\xBF\xBD\", \"\", 0, \"working\")"),
              std::string::npos);
}

}  // namespace
}  // namespace carrowen::updater
