// Counting a job and building its plan: which local files go, and the Drive folders that
// receive them, against the fake Drive.

#include "upload_engine/build_plan.h"
#include "upload_engine/collect_files.h"
#include "upload_engine/file_count.h"
#include "upload_engine/system_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <optional>

#include "base/path_text.h"
#include "core/drive/drive_constants.h"
#include "tests/fakes/fake_drive.h"
#include "tests/support/temp_home.h"
#include "tests/upload_engine/recording_page.h"
#include "upload_engine/upload_errors.h"

namespace carrowen::upload {
namespace {

namespace fs = std::filesystem;
using core::drive::DriveHttpError;
using fakes::DriveFault;
using fakes::FakeDrive;
using carrowen::testing::relative_text;

// The fake Drive accepts this token and the client sends it, so both ends must use the same
// constant.
constexpr const char* TOKEN = "planning-test-token";

// Creates the parent folders first, so a test can name a deep path in one call. The stream is a
// temporary, closed at the end of its statement: the file has its full size on disk when this
// returns.
void write(const fs::path& path, std::size_t bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

// Makes `link` a link to the folder `target`. Windows lets only privileged users (or
// developer mode) make one and Wine not at all: false there when refused.
bool link_folder(const fs::path& target, const fs::path& link) {
#ifdef _WIN32
    std::error_code error;
    // This overload puts a refusal into `error` instead of throwing, which lets the caller skip or
    // go on. The other branch throws, so there a failure to link fails the test.
    fs::create_directory_symlink(target, link, error);
    return !error;
#else
    fs::create_directory_symlink(target, link);
    return true;
#endif
}

// Fixed names must match whole, so an added .bak or .txt makes a file ordinary again. The prefixes
// ~$ and ._ count only at the start, which is why a~$b and photo._jpg are kept.
TEST(SystemFiles, NamesAndPrefixes) {
    for (const char* name : {".DS_Store", "Thumbs.db", "Desktop.ini", "ehthumbs_vista.db", "~$report.docx",
                             "._photo.jpg"})
        EXPECT_TRUE(is_system_file(name)) << name;
    for (const char* name : {".gitignore", "DESKTOP.INI.bak", "thumbs.db.txt", "a~$b", "photo._jpg"})
        EXPECT_FALSE(is_system_file(name)) << name;
    // The same name gives both answers: wanted() consults the setting before the name can exclude
    // a file, and skipping is the default.
    UploadSettings keep;
    keep.skip_system_files = false;
    EXPECT_TRUE(wanted("Thumbs.db", keep));
    EXPECT_FALSE(wanted("Thumbs.db", UploadSettings{}));
}

// Each test gets its own fake Drive, with one folder to upload into, and a real client talking to
// it over HTTP. The plan context ties client, log, cancel flag and folder cache together, so calls
// within one test share cached folders.
class Planning : public ::testing::Test {
protected:
    Planning() {
        drive_.accept_token(TOKEN);
        drive_.start();
        // The client needs the server's address, so it is built only after start().
        client_.emplace(session_, [] { return std::string(TOKEN); }, drive_.base_url());
        top_ = drive_.add_folder("Destination");
    }
    ~Planning() override {
        // Connections are dropped before the server stops, so the session holds none open to a
        // server that is shutting down.
        session_.reset_connections();
        drive_.stop();
    }

    // Runs the collector on a fresh list, while the folder cache in context_ carries over between
    // calls.
    std::vector<PlannedFile> collect(const fs::path& folder, const std::string& drive_id,
                                     const UploadSettings& settings = {}) {
        std::vector<PlannedFile> files;
        collect_files(context_, path_text(folder), drive_id, files, settings);
        return files;
    }
    // Names of the Drive folders directly under `parent`.
    std::vector<std::string> drive_folders(const std::string& parent) {
        std::vector<std::string> out;
        // This listing goes through the same client, so it adds to the requests the fake records.
        // Tests that count requests must do so before calling it or avoid it.
        const Json listed = client_->files_list(
            {{"q", "'" + parent + "' in parents and mimeType = 'application/vnd.google-apps.folder'"},
             {"fields", "files(id, name)"}});
        for (const auto& item : listed["files"]) out.push_back(item["name"]);
        // Sorted so that expectations do not depend on the order in which the fake lists folders.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Counts the creations requested over HTTP. Folders a test plants with add_folder() are not
    // among them.
    std::size_t creations() const {
        std::size_t n = 0;
        for (const auto& request : drive_.requests())
            if (request.method == "POST" && request.path == "/drive/v3/files") ++n;
        return n;
    }

    carrowen::testing::TempDir local_;
    FakeDrive drive_;
    core::http::HttpSession session_;
    std::optional<core::drive::DriveClient> client_;
    std::string top_;
    testing::LoggedPage out_;
    std::atomic<bool> cancelled_{false};
    PlanContext context_{*client_, out_.log, cancelled_, {}, {}, {}};
};

TEST_F(Planning, CountingFollowsTheSettings) {
    const fs::path root = local_.path() / "Photos";
    write(root / "a.jpg", 10);
    write(root / "Thumbs.db", 5);
    write(root / "sub" / "b.jpg", 20);
    write(root / "sub" / "deeper" / "~$c.docx", 7);
    // The link is neither counted nor entered: the numbers below are those without it.
    const bool linked = link_folder(root / "sub", root / "link-to-sub");
    SCOPED_TRACE(linked ? "with a link to a folder" : "this system made no link to a folder");

    struct Case {
        bool subfolders, skip_system;
        std::int64_t files, bytes;
    };
    // The tree holds 10 + 5 + 20 + 7 = 42 bytes in four files. Skipping system files leaves a.jpg
    // and b.jpg, 2 files and 30 bytes; staying in the top folder leaves a.jpg and Thumbs.db, 15
    // bytes; doing both leaves a.jpg alone, 10 bytes.
    for (const Case c : {Case{true, true, 2, 30}, Case{true, false, 4, 42}, Case{false, true, 1, 10},
                         Case{false, false, 2, 15}}) {
        UploadSettings settings;
        settings.include_subfolders = c.subfolders;
        settings.skip_system_files = c.skip_system;
        const FileCount count = count_files(root, settings);
        EXPECT_EQ(count.files, c.files) << c.subfolders << c.skip_system;
        EXPECT_EQ(count.bytes, c.bytes) << c.subfolders << c.skip_system;
    }
    // A single file counts whatever its name.
    EXPECT_EQ(count_files(root / "Thumbs.db", UploadSettings{}).files, 1);
    // Without subfolders a folder that cannot be listed fails; with them it counts nothing.
    UploadSettings flat;
    flat.include_subfolders = false;
    EXPECT_THROW(count_files(local_.path() / "missing", flat), fs::filesystem_error);
    EXPECT_EQ(count_files(local_.path() / "missing", UploadSettings{}).files, 0);
}

TEST_F(Planning, PlanMirrorsTheTreeInCodePointOrder) {
    const fs::path root = local_.path() / "Job";
    write(root / "b.txt", 1);
    write(root / "C.txt", 1);
    write(root / "B.txt", 1);  // the same file as b.txt where names ignore case (Windows)
    write(root / "desktop.ini", 1);
    write(root / "a" / "x.txt", 1);
    fs::create_directories(root / "empty");
    // Asks the file system itself rather than guessing from the platform. Where names ignore case,
    // writing B.txt only rewrote b.txt, so one file remains and B.txt must not be expected.
    const bool names_keep_case = !fs::equivalent(root / "b.txt", root / "B.txt");

    const auto files = collect(root, top_);
    std::vector<std::string> order;
    for (const auto& f : files) order.push_back(relative_text(path_from_text(f.path), root));
    // Capitals first: not the order of a listing that ignores case.
    std::vector<std::string> expected = {"C.txt", "a/x.txt", "b.txt"};
    if (names_keep_case) expected.insert(expected.begin(), "B.txt");
    ASSERT_EQ(order, expected);
    EXPECT_EQ(drive_folders(top_), (std::vector<std::string>{"a", "empty"}));  // empty folders too
    // The list ends with a/x.txt and b.txt whether or not B.txt exists, so the file inside a/ is
    // second from the end: index 2 of four files, or 1 of three.
    const auto in_a = order.size() - 2;
    EXPECT_EQ(files[0].folder_id, top_);
    EXPECT_EQ(files[in_a - 1].folder_id, top_);
    EXPECT_NE(files[in_a].folder_id, top_);
    // The cache is keyed by parent ID and name, so folders of the same name under different
    // parents stay apart.
    EXPECT_EQ(files[in_a].folder_id, context_.cache.at({top_, "a"}));
    EXPECT_EQ(files.back().folder_id, top_);
}

// Drive allows two folders of one name in the same parent, so a lookup may return several. An
// apostrophe would end the quoted name in the query unless it is escaped.
TEST_F(Planning, ExistingFolderIsReusedWithItsNameEscaped) {
    const std::string existing = drive_.add_folder("Bob's files", top_);
    drive_.add_folder("Bob's files", top_);  // a second one: the first in Drive's answer wins
    const std::string id = create_or_get_folder(*client_, out_.log, "Bob's files", top_, context_.cache);
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(creations(), 0u);
    const auto lookups = drive_.requests();
    // A single request, the lookup: finding the folder must not lead to a creation.
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_EQ(lookups[0].value("q"), "name = 'Bob\\'s files' and mimeType = 'application/vnd.google-apps.folder' and '" +
                                         top_ + "' in parents and trashed = false");
    EXPECT_EQ(lookups[0].value("fields"), "files(id)");
    EXPECT_EQ(lookups[0].value("pageSize"), "10");
    EXPECT_TRUE(lookups[0].flag("supportsAllDrives"));
    EXPECT_TRUE(lookups[0].flag("includeItemsFromAllDrives"));
    // Cached: no second request.
    EXPECT_EQ(create_or_get_folder(*client_, out_.log, "Bob's files", top_, context_.cache), id);
    EXPECT_EQ(drive_.requests().size(), 1u);
    (void)existing;
}

// The first call finds nothing and creates the folder. The second is answered from the cache, so
// the count of creations stays at one and no twin appears.
TEST_F(Planning, NewFolderIsCreatedOnce) {
    const std::string id = create_or_get_folder(*client_, out_.log, "New", top_, context_.cache);
    EXPECT_EQ(creations(), 1u);
    const auto made = drive_.file(id);
    ASSERT_TRUE(made);
    EXPECT_EQ((*made)["mimeType"], "application/vnd.google-apps.folder");
    EXPECT_EQ(create_or_get_folder(*client_, out_.log, "New", top_, context_.cache), id);
    EXPECT_EQ(creations(), 1u);
}

// Three refusals become a FatalTransferError with a title for the user, while the 500 keeps its
// own type and status. Two of the rows share status 403, so the status alone cannot choose the
// title.
TEST_F(Planning, DriveRefusalsStopTheJobOrPassThrough) {
    struct Case {
        DriveFault fault;
        std::string title;  // empty: the Drive error itself
    };
    const std::vector<Case> cases = {
        {{404, "notFound", "File not found: x."}, "Destination folder not found"},
        {{403, "insufficientFilePermissions", "The user does not have sufficient permissions"},
         "No permission to this folder"},
        {{403, "storageQuotaExceeded", "The user's Drive storage quota has been exceeded."},
         "Google Drive storage full"},
        {{500, "backendError", "Backend Error"}, ""},
    };
    for (const auto& c : cases) {
        drive_.fail_next(c.fault);
        // A fresh cache for each row forces a request, which then meets the planned fault.
        FolderCache cache;
        try {
            create_or_get_folder(*client_, out_.log, "Sub", top_, cache);
            ADD_FAILURE() << "no error for " << c.fault.status;
        } catch (const FatalTransferError& fatal) {
            EXPECT_EQ(fatal.title, c.title);
            if (c.fault.status == 404) {
                // The message names the folder being looked up, since Drive's own text does not.
                EXPECT_NE(fatal.message.find("(looking for 'Sub')"), std::string::npos);
            }
        } catch (const DriveHttpError& error) {
            // Only the last row has an empty title, so a refusal that should have been fatal but
            // arrives as a plain Drive error fails here.
            EXPECT_EQ(c.title, "") << error.what();
            EXPECT_EQ(error.status(), c.fault.status);
        }
        // A failed lookup leaves nothing behind, so a later call asks Drive again instead of using
        // a bad ID.
        EXPECT_TRUE(cache.empty());
    }
}

TEST_F(Planning, WithoutSubfoldersNoDriveFolderIsMade) {
    const fs::path root = local_.path() / "Flat";
    write(root / "top.txt", 1);
    write(root / "sub" / "inner.txt", 1);
    UploadSettings flat;
    flat.include_subfolders = false;
    EXPECT_EQ(collect(root, top_, flat).size(), 1u);
    // Not even a lookup goes out: sub/ is neither entered nor mirrored, and top.txt goes into a
    // folder whose ID is already known.
    EXPECT_TRUE(drive_.requests().empty());
}

// Collecting goes on past a folder it cannot list: it logs a warning and returns no files for it,
// rather than throwing.
TEST_F(Planning, UnreadableFolderIsReportedAndLeftOut) {
    const auto files = collect(local_.path() / "gone", top_);
    EXPECT_TRUE(files.empty());
    const auto logs = out_.page.named("onTransferLog");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].arguments[2], "warning");
    // rfind with position 0 tests for a prefix. Only that part is compared, because the system's
    // own error text follows the colon.
    EXPECT_EQ(logs[0].arguments[1].get<std::string>().rfind("Cannot read " + (local_.path() / "gone").string() + ": ", 0),
              0u);
}

// Two links: real/back-to-top leads up to the root, and shortcut leads to real. file.txt is
// therefore reached twice, once by each path, while back-to-top is not followed on either way
// because the root is already being walked.
TEST_F(Planning, LinksToFoldersAreCollectedButACycleEnds) {
    const fs::path root = local_.path() / "Loop";
    write(root / "real" / "file.txt", 1);
    if (!link_folder(root, root / "real" / "back-to-top") || !link_folder(root / "real", root / "shortcut"))
        GTEST_SKIP() << "this system refuses to make links to folders (Windows without the privilege, Wine)";
    const auto files = collect(root, top_);
    std::vector<std::string> order;
    // Lexically: relative() would resolve the link.
    for (const auto& f : files) order.push_back(relative_text(path_from_text(f.path), root));
    // The link to a sibling is followed; the link back up is not entered again.
    EXPECT_EQ(order, (std::vector<std::string>{"real/file.txt", "shortcut/file.txt"}));
}

TEST_F(Planning, CancelStopsAtTheNextEntry) {
    const fs::path root = local_.path() / "Many";
    for (int i = 0; i < 5; ++i) write(root / ("f" + std::to_string(i)), 1);
    // The flag is set before the walk begins, so even the first of the five files is left out.
    cancelled_ = true;
    EXPECT_TRUE(collect(root, top_).empty());
}

}  // namespace
}  // namespace carrowen::upload


namespace carrowen::upload {
namespace {

// The path is tidied before its last part is taken: a trailing slash is ignored, and
// Photos/../Docs becomes Docs. The root has no last part, so the whole path serves as the name.
TEST(JobName, BaseNameOrTheWholeRoot) {
    EXPECT_EQ(job_name("/home/me/Photos"), "Photos");
    EXPECT_EQ(job_name("/home/me/Photos/"), "Photos");
    EXPECT_EQ(job_name("/home/me/./Photos/../Docs"), "Docs");
    EXPECT_EQ(job_name("/home/me/report.pdf"), "report.pdf");
    EXPECT_EQ(job_name("/"), "/");
}

// A job that is one file needs no Drive folder of its own. The plan targets the chosen folder
// directly and is made without a single request.
TEST_F(Planning, SingleFileGoesStraightInWithoutAsking) {
    write(local_.path() / "Thumbs.db", 3);
    const auto plan = build_plan(context_, (local_.path() / "Thumbs.db").string(), top_, UploadSettings{});
    EXPECT_EQ(plan.name, "Thumbs.db");
    EXPECT_EQ(plan.target_folder, top_);
    ASSERT_EQ(plan.files.size(), 1u);  // a chosen system file is sent
    EXPECT_TRUE(drive_.requests().empty());
}

TEST_F(Planning, FolderGetsItsOwnDriveFolderUnlessSwitchedOff) {
    const fs::path root = local_.path() / "Album";
    write(root / "a.jpg", 1);
    write(root / "sub" / "b.jpg", 1);
    const auto plan = build_plan(context_, root.string(), top_, UploadSettings{});
    EXPECT_EQ(plan.name, "Album");
    // The plan's target is the new Album folder rather than the chosen one, and sub/ is mirrored
    // inside it.
    EXPECT_NE(plan.target_folder, top_);
    EXPECT_EQ(drive_folders(top_), std::vector<std::string>{"Album"});
    EXPECT_EQ(drive_folders(plan.target_folder), std::vector<std::string>{"sub"});

    // Here only the job's own folder is switched off. Subfolders stay included, so both files are
    // planned and sub/ is still made.
    UploadSettings flat;
    flat.create_folder_on_drive = false;
    // A second destination keeps the two plans apart. The cache already holds a sub under Album,
    // but its key has another parent, so a new one is made under Other.
    const std::string other = drive_.add_folder("Other");
    const auto straight = build_plan(context_, root.string(), other, flat);
    EXPECT_EQ(straight.target_folder, other);
    ASSERT_EQ(straight.files.size(), 2u);
    // a.jpg sorts before sub, so index 0 is the top-level file, which goes straight into the
    // destination.
    EXPECT_EQ(straight.files[0].folder_id, other);
    EXPECT_EQ(drive_folders(other), std::vector<std::string>{"sub"});
}

}  // namespace
}  // namespace carrowen::upload
