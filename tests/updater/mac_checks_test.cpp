// The signature and team checks, unpacking and preparing a bundle, against stand-in commands.
#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "tests/updater/stand_in_commands.h"
#include "updater/bundle_version.h"
#include "updater/mac_bundle_prep.h"
#include "updater/mac_signature.h"
#include "updater/zip_extract.h"

namespace carrowen::updater {
namespace {

namespace fs = std::filesystem;
using namespace carrowen::testing;

// Keeps the messages of one level in the order they were logged. The tests compare the whole list,
// so an additional error fails them just as a missing one does.
std::vector<std::string> messages(const RecordingHandler& log, app_logger::Level level) {
    std::vector<std::string> out;
    for (const auto& line : log.lines()) {
        if (line.level == level) out.push_back(line.message);
    }
    return out;
}

// Each case pairs the trust settings with the teams of the installed and the new bundle. A team in
// the trust settings decides alone: with TEAM1 there, an update of TEAM2 is refused even over an
// installed copy of TEAM2. The installed copy's team counts only when the settings name none and
// their flag is true.
TEST(VerifyMacBundle, AcceptsOnlyAValidSignatureAnchoredAtAppleForTheRequiredTeam) {
    struct Case {
        const char* name;
        MacTrust trust;
        std::string installed_team;
        std::string new_team;
        bool valid;
        bool accepted;
        std::string error;  // NEW stands for the new bundle's path
    };
    const std::string unmet = "New app failed signature check: NEW/Carrowen.app: test requirement not satisfied";
    const std::string no_team = "No Apple team identifier to check the update against - refusing";
    // The team with a quote in it would end the quoted value in the requirement and add an
    // alternative to it, so it is expected to be treated as no team at all.
    const Case cases[] = {
        {"the build's team", {"TEAM1", false}, "TEAM1", "TEAM1", true, true, ""},
        {"another team", {"TEAM1", false}, "TEAM1", "TEAM2", true, false, unmet},
        {"ad-hoc update", {"TEAM1", false}, "TEAM1", "", true, false, unmet},
        {"the installed copy's team does not matter", {"TEAM1", false}, "", "TEAM1", true, true, ""},
        {"the build's team over another installed team", {"TEAM1", false}, "TEAM2", "TEAM2", true, false, unmet},
        {"broken signature", {"TEAM1", false}, "TEAM1", "TEAM1", false, false,
         "New app failed signature check: NEW/Carrowen.app: invalid signature (code or signature have been modified)"},
        {"packaged build without a team", {"", false}, "TEAM1", "TEAM1", true, false, no_team},
        {"a team that is not one", {"TEAM1\" or anchor trusted", false}, "TEAM1", "TEAM1", true, false, no_team},
        {"development build: the installed copy's team", {"", true}, "TEAM1", "TEAM1", true, true, ""},
        {"development build: another team", {"", true}, "TEAM1", "TEAM2", true, false, unmet},
        {"development build: ad-hoc over ad-hoc", {"", true}, "", "", true, false, no_team},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so the calls read below belong to this case alone.
        StandInCommands commands;
        TempDir dir;
        // Both bundles have the same name, so the new one needs a folder of its own.
        fs::create_directories(dir.path() / "new");
        const auto installed = make_bundle(dir.path(), "Carrowen.app", {"1.0.2", c.installed_team});
        const auto fresh = make_bundle(dir.path() / "new", "Carrowen.app", {"1.1.0", c.new_team, c.valid});
        ScopedCapture log(app_logger::get_logger("updater"));
        EXPECT_EQ(verify_mac_bundle(fresh, installed, c.trust), c.accepted);
        std::string error = c.error;
        // The folder is known only at run time, so the placeholder is filled in here. The search
        // is case-sensitive: it passes over "New app" and finds "NEW/Carrowen.app".
        if (auto at = error.find("NEW"); at != std::string::npos) error.replace(at, 3, (dir.path() / "new").string());
        EXPECT_EQ(messages(*log, app_logger::Level::Error),
                  error.empty() ? std::vector<std::string>{} : std::vector<std::string>{error});
        const auto verifies = commands.calls_of("codesign");
        // Without a usable team there is no requirement to compare, so the command line is checked
        // only in the other cases.
        if (error != no_team) {
            // Repeats the expected choice of team: for empty settings and an installed TEAM1, the
            // requirement must end in = "TEAM1".
            const std::string team = c.trust.team_id.empty() ? c.installed_team : c.trust.team_id;
            // The last call is the one looked at, since codesign may have been run before it to
            // read the installed copy's team.
            EXPECT_EQ(verifies.back(),
                      (std::vector<std::string>{"codesign", "--verify", "--deep", "--strict",
                                                "-R=anchor apple generic and certificate leaf[subject.OU] = \"" +
                                                    team + "\"",
                                                fresh.string()}));
        }
    }
}

// The settings name no team, so it would have to come from the installed copy, and the failing
// codesign prints none. The check must then refuse the update, not accept it unchecked.
TEST(VerifyMacBundle, ACodesignThatFailsOnTheInstalledCopyRefusesRatherThanSkipping) {
    StandInCommands commands;
    TempDir dir;
    fs::create_directories(dir.path() / "new");
    const auto installed = make_bundle(dir.path(), "Carrowen.app", {"1.0.2", "TEAM1"});
    const auto fresh = make_bundle(dir.path() / "new", "Carrowen.app", {"1.1.0", "TEAM2"});
    commands.fail("codesign", "codesign: internal error\n");
    ScopedCapture log(app_logger::get_logger("updater"));
    EXPECT_FALSE(verify_mac_bundle(fresh, installed, {"", true}));
}

TEST(VerifyMacBundle, TeamIdentifiersComeFromCodesignDescriptions) {
    StandInCommands commands;
    TempDir dir;
    const auto teamed = make_bundle(dir.path(), "A.app", {"1", "ZX81"});
    const auto adhoc = make_bundle(dir.path(), "B.app", {"1", ""});
    EXPECT_EQ(team_id(teamed), "ZX81");
    EXPECT_EQ(team_id(adhoc), std::nullopt);
    // The first call is the one made for `teamed`; the whole argument list is fixed here.
    EXPECT_EQ(commands.calls_of("codesign").front(),
              (std::vector<std::string>{"codesign", "-dv", "--verbose=2", teamed.string()}));
    // This bundle had no team a moment ago, so the name can only come from the output of the
    // failing command.
    commands.fail("codesign", "TeamIdentifier=FROMFAILURE\n");
    // The description is read from the error output whatever the exit status.
    EXPECT_EQ(team_id(adhoc), "FROMFAILURE");
}

// The product's own bundle wins over others beside it, another .app is taken when it is the only
// one, and without any the result is empty and one error is logged. The name must end in ".app": a
// folder called just "app" does not count.
TEST(ExtractAppFromZip, FindsTheProductsBundleFirstAndReportsWhatIsMissing) {
    struct Case {
        const char* name;
        std::vector<std::string> folders;  // made inside the archive
        std::optional<std::string> found;
        std::string error;
    };
    const Case cases[] = {
        {"product among others", {"Extra.app", "Carrowen.app", "Zed.app"}, "Carrowen.app", ""},
        {"only another bundle", {"Other.app"}, "Other.app", ""},
        {"no bundle", {"Carrowen", "Resources", "app"}, std::nullopt, "No .app found inside update-1.1.0.zip"},
        {"empty archive", {}, std::nullopt, "No .app found inside update-1.1.0.zip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandInCommands commands;
        TempDir dir;
        const auto inside = dir.path() / "archive-contents";
        fs::create_directories(inside);
        for (const auto& folder : c.folders) fs::create_directories(inside / folder / "Contents");
        // Present in every case, so even the archive without folders holds a name ending in .app
        // that must not be taken for a bundle.
        write_file(inside / "Stray.app", "a file, not a bundle");
        const auto zip = make_archive(dir.path() / "update-1.1.0.zip", inside);
        // Left from an earlier run: replaced, not merged.
        fs::create_directories(dir.path() / "update-1.1.0_extracted" / "Stale.app");

        ScopedCapture log(app_logger::get_logger("updater"));
        const auto result = extract_app_from_zip(zip);
        // The folder is named after the archive without its last extension: update-1.1.0.zip gives
        // update-1.1.0_extracted, with the dots of the version kept.
        EXPECT_EQ(result.folder, dir.path() / "update-1.1.0_extracted");
        EXPECT_FALSE(fs::exists(result.folder / "Stale.app"));
        if (c.found) {
            // ASSERT ends the test here on failure, before the empty optional would be
            // dereferenced below.
            ASSERT_TRUE(result.app.has_value());
            EXPECT_EQ(*result.app, result.folder / *c.found);
        } else {
            EXPECT_FALSE(result.app.has_value());
        }
        EXPECT_EQ(messages(*log, app_logger::Level::Error),
                  c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
        // Comparing the full list also proves that ditto ran exactly once.
        EXPECT_EQ(commands.calls_of("ditto"),
                  (std::vector<std::vector<std::string>>{{"ditto", "-x", "-k", zip.string(), result.folder.string()}}));
    }
}

TEST(ExtractAppFromZip, AnUnpackerFailureIsLoggedWithItsErrorOutput) {
    StandInCommands commands;
    TempDir dir;
    const auto zip = make_archive(dir.path() / "u.zip", dir.path());
    // The blank lines and outer spaces are there to be trimmed: the logged message holds only the
    // text between them, after the archive's file name without its folder.
    commands.fail("ditto", "\n  ditto: Couldn't read PKZip signature  \n\n");
    ScopedCapture log(app_logger::get_logger("updater"));
    EXPECT_FALSE(extract_app_from_zip(zip).app.has_value());
    EXPECT_EQ(messages(*log, app_logger::Level::Error),
              std::vector<std::string>{"ditto could not unpack u.zip: ditto: Couldn't read PKZip signature"});
}

// Covers the main program and the one in the nested helper bundle, so a change that handles only
// the outer Contents/MacOS folder fails here.
TEST(PrepareMacBundle, ClearsAttributesAndMakesEveryExecutableRunnable) {
    StandInCommands commands;
    TempDir dir;
    const auto app = make_bundle(dir.path(), "Carrowen.app", {"1.1.0", "T"});
    commands.fail("xattr", "xattr: No such xattr");  // its result is ignored
    prepare_mac_bundle(app);
    EXPECT_EQ(commands.calls_of("xattr"), (std::vector<std::vector<std::string>>{{"xattr", "-rc", app.string()}}));
    // Octal 0755 is read, write and run for the owner (4+2+1) and read and run (4+1) for group and
    // others.
    const auto rwxr_xr_x = static_cast<fs::perms>(0755);
    EXPECT_EQ(fs::status(app / "Contents/MacOS/Carrowen").permissions(), rwxr_xr_x);
    EXPECT_EQ(fs::status(app / "Contents/Helpers/updater.app/Contents/MacOS/updater").permissions(), rwxr_xr_x);
    // Resources are data, not programs.
    EXPECT_NE(fs::status(app / "Contents/Resources/r0.txt").permissions(), rwxr_xr_x);
}

}  // namespace
}  // namespace carrowen::updater

namespace carrowen::updater {
namespace {

// First checks the parser on bare text, then the comparison on bundles, whose arguments are the
// new bundle, the installed one and the updater's own version.
TEST(BundleVersion, ReadsTheShortVersionAndRefusesOlderOrUnreadable) {
    // Space between key and value and around the value is tolerated, so " 2.0 " reads as 2.0. A
    // different key, a value that is not a string, or content that is not XML gives no version.
    const std::pair<std::string, std::optional<std::string>> plists[] = {
        {"<key>CFBundleShortVersionString</key>\n  <string>1.0.3</string>", "1.0.3"},
        {"<key>CFBundleShortVersionString</key><string> 2.0 </string>", "2.0"},
        {"<key>CFBundleVersion</key><string>7</string>", std::nullopt},
        {"<key>CFBundleShortVersionString</key><integer>3</integer>", std::nullopt},
        {"bplist00\x01\x02", std::nullopt},
    };
    for (const auto& [text, version] : plists) EXPECT_EQ(parse_bundle_version(text), version) << text;

    TempDir dir;
    fs::create_directories(dir.path() / "new");
    const auto installed = make_bundle(dir.path(), "Carrowen.app", {"1.0.2"});
    const auto newer = make_bundle(dir.path() / "new", "Carrowen.app", {"1.0.10"});
    // Parts are compared as numbers: 10 is above 2, so 1.0.10 is newer than 1.0.2, although as
    // text it would sort before it.
    EXPECT_EQ(downgrade_refusal(newer, installed, "1.0.2"), std::nullopt);
    // The roles are swapped to get a downgrade. The installed version is readable, so the message
    // names 1.0.10 and not the third argument.
    EXPECT_EQ(downgrade_refusal(installed, newer, "1.0.2"), "version 1.0.2 is older than the installed 1.0.10");
    // Both remaining checks use this bundle without its plist, first as the installed copy and
    // then as the new one.
    fs::remove(installed / "Contents" / "Info.plist");
    // The installed copy's own version unreadable: the updater's own version stands in.
    EXPECT_EQ(downgrade_refusal(newer, installed, "1.1.0"), "version 1.0.10 is older than the installed 1.1.0");
    // For the new bundle no other version stands in: if it names none, the update is refused.
    EXPECT_EQ(downgrade_refusal(installed, newer, "1.0.2"), "the new version's Info.plist names no version");
}

}  // namespace
}  // namespace carrowen::updater
