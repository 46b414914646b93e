// Planning: safe and unique local names, the scan of a Drive tree with its settings, and
// what happens to files that are already on disk.

#include "download_engine/download_plan.h"

#include <gtest/gtest.h>

#include <fstream>

#include "download_engine/safe_names.h"
#include "base/path_text.h"
#include "tests/download_engine/engine_harness.h"

namespace carrowen::download {
namespace {

namespace fs = std::filesystem;
using testing::EngineRig;

// Tests the decisions made before a download starts: which local path each Drive item gets, and
// which items are left out. The name functions are checked alone first, sanitize for a single name
// and unique_path for collisions within one plan. The fixture then builds whole plans from a fake
// Drive tree without running the engine, and compares paths, counts and the root. Local files are
// planted where the treatment of existing ones matters.
constexpr const char* DOC = "application/vnd.google-apps.document";

TEST(SafeNames, Sanitize) {
    // Each forbidden character becomes one underscore, so "a/b\c" keeps its length. Dots and
    // spaces are dropped at the end but kept at the start, and a name with nothing left becomes
    // "_". Device names are recognized in either case by the part before the first dot, which is
    // why "con.tar.gz" gets a prefix while "console.txt" and "COM10" don't.
    const std::pair<std::string, std::string> cases[] = {
        {"", "_"},
        {"Q3: plan?", "Q3_ plan_"},
        {"notes. ", "notes"},
        {"...", "_"},
        {"..", "_"},
        {"a/b\\c", "a_b_c"},
        {"tab\there\nnul", "tab_here_nul"},
        {"<x>|\"y\"*", "_x___y__"},
        {"LPT1.log", "_LPT1.log"},
        {"CON.txt", "_CON.txt"},
        {"nul", "_nul"},
        {"con.tar.gz", "_con.tar.gz"},  // a device name before any extensions
        {"Aux.2024.log", "_Aux.2024.log"},
        {"console.txt", "console.txt"},
        {"COM10", "COM10"},
        {"  lead", "  lead"},
        {".hidden", ".hidden"},
    };
    for (const auto& [name, safe] : cases) EXPECT_EQ(sanitize(name), safe) << name;
}

TEST(SafeNames, LongNamesAreCutOnACharacterBoundaryAndKeepTheirExtension) {
    std::string name;
    // Each character takes two bytes, so a cut by byte count alone could leave half a character
    // before the extension.
    for (int i = 0; i < 150; ++i) name += "\xC3\xA9";  // 300 bytes of "é"
    const std::string safe = sanitize(name + ".pdf");
    EXPECT_LE(safe.size(), MAX_SEGMENT_BYTES);
    EXPECT_TRUE(safe.ends_with("\xC3\xA9.pdf")) << safe;
}

TEST(SafeNames, AReservedNameCutToTheLimitStaysWithinItAfterItsPrefix) {
    // "CON." and a long run without another dot: cut to the limit, then marked as reserved.
    const std::string safe = sanitize("CON." + std::string(300, 'a'));
    // The underscore is added to a name already cut to the limit, so room for that one byte has to
    // be found again.
    EXPECT_LE(safe.size(), MAX_SEGMENT_BYTES);
    EXPECT_TRUE(safe.starts_with("_CON.")) << safe;
    // Cleaning a cleaned name changes nothing: no second underscore and no further cut.
    EXPECT_EQ(sanitize(safe), safe);
}

TEST(SafeNames, UniquePathNumbersCollisionsWithinOnePlan) {
    // The set is the memory between calls: each path handed out is noted there, so the same
    // request gives a new number every time.
    std::set<std::string> planned;
    EXPECT_EQ(unique_path("d/a.txt", planned, CaseRule::Exact), fs::path("d/a.txt"));
    EXPECT_EQ(unique_path("d/a.txt", planned, CaseRule::Exact), fs::path("d/a (1).txt"));
    EXPECT_EQ(unique_path("d/a.txt", planned, CaseRule::Exact), fs::path("d/a (2).txt"));
    EXPECT_EQ(unique_path("d/A.TXT", planned, CaseRule::Exact), fs::path("d/A.TXT"));
    EXPECT_EQ(unique_path("d/.profile", planned, CaseRule::Exact), fs::path("d/.profile"));
    // A leading dot doesn't begin an extension, so the number goes to the end and not in front of
    // ".profile".
    EXPECT_EQ(unique_path("d/.profile", planned, CaseRule::Exact), fs::path("d/.profile (1)"));

    std::set<std::string> folded;
    EXPECT_EQ(unique_path("d/Notes.TXT", folded, CaseRule::Folded), fs::path("d/Notes.TXT"));
    EXPECT_EQ(unique_path("d/notes.txt", folded, CaseRule::Folded), fs::path("d/notes (1).txt"));
    // Folders are folded along with the file name, so "D/" and "d/" count as the same place and
    // numbers 0 and 1 are taken. The returned path keeps the spelling it was asked for.
    EXPECT_EQ(unique_path("D/notes.txt", folded, CaseRule::Folded), fs::path("D/notes (2).txt"));
    EXPECT_NE(system_case_rule(), CaseRule::Exact);

    std::set<std::string> windows;
    EXPECT_EQ(unique_path("d/a.txt", windows, CaseRule::Windows), fs::path("d/a.txt"));
    EXPECT_EQ(unique_path("d/A.TXT", windows, CaseRule::Windows), fs::path("d/A (1).TXT"));
}

class Planning : public ::testing::Test {
protected:
    // Plans without the engine, using the fixture's settings_ and not those of the rig. With
    // real_run false nothing is written to the disk; with true the folders are created as well.
    Plan plan(const std::string& id, bool real_run = false) {
        auto& drive = rig_.access->drive();
        return build_plan(drive, get_meta(drive, id), rig_.dest.path(), settings_, real_run);
    }
    // Keeps the order of the plan, so the tests check the sequence of the files along with their
    // names.
    std::vector<std::string> relative_paths(const Plan& p) const {
        std::vector<std::string> out;
        for (const auto& entry : p.entries) out.push_back(carrowen::testing::relative_text(entry.path, rig_.dest.path()));
        return out;
    }
    fs::path dest() const { return rig_.dest.path(); }

    EngineRig rig_;
    DownloadSettings settings_;
};

TEST_F(Planning, NamesShortcutsCyclesAndExports) {
    auto& drive = rig_.drive;
    const auto top = drive.add_folder("Top");
    drive.add_file("a.txt", top, "1");
    drive.add_file("a.txt", top, "22");
    drive.add_file("a.txt", top, "333");
    drive.add_workspace_file("Report", top, DOC);
    // The extension is added before names are compared, which gives "Report (1).docx" with the
    // number in front of it.
    drive.add_workspace_file("Report", top, DOC);
    drive.add_workspace_file("Poll", top, "application/vnd.google-apps.form");
    const auto target = drive.add_file("target.bin", "root", std::string(40, 't'));
    drive.add_shortcut("link name", top, target);
    const auto sub = drive.add_folder("Sub", top);
    // Following this shortcut would lead back into Top without end. It adds no entry and isn't
    // counted as skipped either.
    drive.add_shortcut("back to top", sub, top);  // a cycle
    drive.add_file("deep.txt", sub, "d");

    const Plan p = plan(top);
    // Sub's file comes after those lying directly in Top, and the shortcut to a file keeps its own
    // name.
    EXPECT_EQ(relative_paths(p),
              (std::vector<std::string>{"Top/a.txt", "Top/a (1).txt", "Top/a (2).txt", "Top/Report.docx",
                                        "Top/Report (1).docx", "Top/link name", "Top/Sub/deep.txt"}));
    // The entry takes the ID, size and checksum of the target, since those are the bytes to fetch
    // and verify.
    const PlanEntry& link = p.entries[5];
    EXPECT_EQ(link.id, target);
    EXPECT_EQ(link.size, 40);
    EXPECT_TRUE(link.md5.has_value());
    // The size and checksum of an export aren't known when planning, so it has size 0 and no MD5.
    EXPECT_EQ(p.entries[3].size, 0);
    EXPECT_FALSE(p.entries[3].md5);
    ASSERT_TRUE(p.entries[3].export_format);
    EXPECT_EQ(p.entries[3].export_format->extension, ".docx");
    EXPECT_EQ(p.skipped, 1);  // the form
    // The form is counted in both numbers; workspace_skipped is a part of skipped and not an
    // addition to it.
    EXPECT_EQ(p.workspace_skipped, 1);
    EXPECT_EQ(p.root, dest() / "Top");
    EXPECT_FALSE(fs::exists(dest() / "Top"));  // planning mode writes nothing
}

TEST_F(Planning, FolderSettings) {
    auto& drive = rig_.drive;
    const auto top = drive.add_folder("Top");
    drive.add_file("x.txt", top, "1");
    const auto sub = drive.add_folder("Sub", top);
    drive.add_file("x.txt", sub, "2");
    drive.add_folder("Empty", top);

    settings_.include_subfolders = false;
    EXPECT_EQ(relative_paths(plan(top)), (std::vector<std::string>{"Top/x.txt"}));
    // Folders left out by the setting don't count as skipped files.
    EXPECT_EQ(plan(top).skipped, 0);

    // Back to the defaults, so that each block tests one setting alone.
    settings_ = {};
    settings_.keep_folder_structure = false;
    const Plan flat = plan(top, true);
    // With both files in one folder their names collide, and the one from Sub gets the number.
    EXPECT_EQ(relative_paths(flat), (std::vector<std::string>{"Top/x.txt", "Top/x (1).txt"}));
    EXPECT_FALSE(fs::exists(dest() / "Top" / "Sub"));

    settings_ = {};
    settings_.create_original_folder = false;
    const Plan direct = plan(top, true);
    EXPECT_EQ(relative_paths(direct), (std::vector<std::string>{"x.txt", "Sub/x.txt"}));
    EXPECT_TRUE(fs::is_directory(dest() / "Empty"));  // made even without files
    // Without a folder of its own for the download, the root is the destination itself.
    EXPECT_EQ(direct.root, dest());

    settings_ = {};
    settings_.export_workspace_files = false;
    drive.add_workspace_file("Doc", top, DOC);
    EXPECT_EQ(plan(top).workspace_skipped, 1);
}

TEST_F(Planning, ExistingFilesAreSkippedOrSetAside) {
    auto& drive = rig_.drive;
    const auto top = drive.add_folder("Top");
    drive.add_file("same.txt", top, "12345");
    drive.add_file("other.txt", top, "12345");
    drive.add_workspace_file("Doc", top, DOC);
    fs::create_directories(dest() / "Top");
    // The same length as Drive's "12345" but other bytes: planning compares sizes, so this file
    // counts as already present.
    std::ofstream(dest() / "Top" / "same.txt") << "abcde";
    std::ofstream(dest() / "Top" / "other.txt") << "abc";
    std::ofstream(dest() / "Top" / "Doc.docx") << "anything";

    const Plan p = plan(top);
    EXPECT_TRUE(p.entries.empty());
    // 3 bytes against Drive's 5 puts other.txt in a list of its own, outside both entries and
    // skipped.
    ASSERT_EQ(p.mismatched.size(), 1u);
    EXPECT_EQ(p.mismatched[0].name, "other.txt");
    // These are same.txt and Doc.docx. An export has no known size to compare, so any existing
    // file of that name is enough to skip it.
    EXPECT_EQ(p.skipped, 2);

    settings_.overwrite_files = true;
    EXPECT_EQ(plan(top).entries.size(), 3u);
}

TEST_F(Planning, SingleFilesAndShortcutSources) {
    auto& drive = rig_.drive;
    const auto file = drive.add_file("CON", "root", "abc");
    const auto link = drive.add_shortcut("link", "root", file);
    // A shortcut chosen as the source is resolved first, so the file gets its target's name,
    // cleaned to "_CON", and not "link" as it would inside a folder.
    const Plan p = plan(link);
    ASSERT_EQ(p.entries.size(), 1u);
    EXPECT_EQ(p.entries[0].id, file);
    EXPECT_EQ(p.entries[0].path, dest() / "_CON");
    EXPECT_EQ(p.root, dest() / "_CON");

    std::ofstream(dest() / "_CON") << "abc";
    // Nothing is left to download, so the root falls back from the file to its folder.
    EXPECT_EQ(plan(file).root, dest());  // skipped: the destination folder
}

TEST_F(Planning, AShortcutWhoseTargetIsGoneIsSkipped) {
    auto& drive = rig_.drive;
    const auto top = drive.add_folder("Top");
    const auto hidden = drive.add_file("secret", "root", "s");
    drive.add_shortcut("to secret", top, hidden);
    // The shortcut still exists but its target can no longer be read. That costs one skipped item
    // and doesn't end the planning.
    drive.set_hidden(hidden, true);
    const Plan p = plan(top);
    EXPECT_TRUE(p.entries.empty());
    EXPECT_EQ(p.skipped, 1);
}

}  // namespace
}  // namespace carrowen::download
