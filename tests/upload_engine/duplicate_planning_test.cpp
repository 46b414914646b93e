// Duplicate detection against the fake Drive: skipped files, copy names, one listing per folder.

#include "upload_engine/duplicate_planning.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "tests/fakes/fake_drive.h"
#include "tests/support/temp_home.h"
#include "tests/upload_engine/recording_page.h"
#include "upload_engine/upload_errors.h"

namespace carrowen::upload {
namespace {

namespace fs = std::filesystem;
using fakes::FakeDrive;

constexpr const char* TOKEN = "duplicates-test-token";

// Runs the planning against a fake Drive with one destination folder. The client is optional so
// that it can be built in the constructor body, once the fake has started and its address can be
// asked for. It keeps using session_, which is declared before it and therefore outlives it.
class Duplicates : public ::testing::Test {
protected:
    Duplicates() {
        drive_.accept_token(TOKEN);
        drive_.start();
        client_.emplace(session_, [] { return std::string(TOKEN); }, drive_.base_url());
        folder_ = drive_.add_folder("Destination");
        skipping_.skip_duplicate_files = true;
    }
    // The connections are dropped while the fake is still running, and the fake stops after that.
    ~Duplicates() override {
        session_.reset_connections();
        drive_.stop();
    }

    // Writes a real file, because planning reads sizes and contents from disk. The stream is a
    // temporary and closes at the end of its statement, so the content is complete before the plan
    // looks at it. The folder argument lets two files share one name locally.
    PlannedFile local(const std::string& name, const std::string& content, const std::string& folder = {}) {
        const fs::path path = local_.path() / (folder.empty() ? name : folder + "/" + name);
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return {path.string(), folder_, {}};
    }
    DuplicatePlan plan(std::vector<PlannedFile> files, const UploadSettings& settings) {
        return plan_duplicate_uploads(*client_, out_.log, std::move(files), settings);
    }
    // Counts listing requests alone, so a test can show that files of one folder share a single
    // listing.
    std::size_t listings() const {
        std::size_t n = 0;
        for (const auto& request : drive_.requests())
            if (request.method == "GET" && request.path == "/drive/v3/files") ++n;
        return n;
    }

    carrowen::testing::TempDir local_;
    FakeDrive drive_;
    core::http::HttpSession session_;
    std::optional<core::drive::DriveClient> client_;
    std::string folder_;
    testing::LoggedPage out_;
    UploadSettings skipping_;
};

// The same content is already on Drive, yet the file is planned under its own name. The empty
// request list proves that no lookup was made and its answer ignored.
TEST_F(Duplicates, SettingOffKeepsNamesWithoutAskingDrive) {
    drive_.add_file("report.pdf", folder_, "same");
    const auto result = plan({local("report.pdf", "same")}, UploadSettings{});
    ASSERT_EQ(result.planned.size(), 1u);
    EXPECT_EQ(result.planned[0].upload_name, "report.pdf");
    EXPECT_TRUE(result.skipped.empty());
    EXPECT_TRUE(drive_.requests().empty());
}

// One job with four outcomes: same.pdf is skipped, report.pdf has to pass over a taken copy name,
// notes gets its first copy name, and fresh.txt keeps its own. "old text" and "new text" are both
// 8 bytes long, as the two notes are both 11, so size can't tell them apart and the checksum has
// to.
TEST_F(Duplicates, SameContentIsSkippedDifferentContentGoesAsACopy) {
    drive_.add_file("same.pdf", folder_, "identical");
    drive_.add_file("report.pdf", folder_, "old text");
    drive_.add_file("report-1.pdf", folder_, "other text");
    drive_.add_file("notes", folder_, "drive notes");
    const auto result = plan({local("same.pdf", "identical"), local("report.pdf", "new text"),
                              local("notes", "local notes"), local("fresh.txt", "x")},
                             skipping_);
    ASSERT_EQ(result.skipped.size(), 1u);
    EXPECT_EQ(result.skipped[0].name, "same.pdf");
    EXPECT_EQ(result.skipped[0].size, 9);
    std::vector<std::string> names;
    for (const auto& f : result.planned) names.push_back(f.upload_name);
    // report-1.pdf is taken by other content (same size, other MD5): passed over.
    EXPECT_EQ(names, (std::vector<std::string>{"report-2.pdf", "notes-1", "fresh.txt"}));
    EXPECT_EQ(listings(), 1u);  // one listing for the one folder
}

TEST_F(Duplicates, AnEarlierCopyIsRecognisedByALaterJob) {
    drive_.add_file("report.pdf", folder_, "old");
    drive_.add_file("report-1.pdf", folder_, "new text");
    const auto result = plan({local("report.pdf", "new text")}, skipping_);
    ASSERT_EQ(result.skipped.size(), 1u);
    EXPECT_EQ(result.skipped[0].name, "report-1.pdf");
    EXPECT_TRUE(result.planned.empty());
}

// A Google document has no MD5 to compare, so an empty local file of the same name counts as
// already uploaded.
TEST_F(Duplicates, WithoutAChecksumSameNameAndSizeCountAsTheSameFile) {
    drive_.add_workspace_file("empty", folder_, "application/vnd.google-apps.document");
    const auto result = plan({local("empty", "")}, skipping_);
    ASSERT_EQ(result.skipped.size(), 1u);
    EXPECT_EQ(result.skipped[0].size, 0);
}

// The Drive folder is empty, so the clash exists only inside the plan: names already handed out
// must count as taken. The first file in the list keeps a.txt and the second gets a-1.txt.
TEST_F(Duplicates, PlannedNamesAreNeverGivenTwiceInOneFolder) {
    // Two local files of one name (from two local folders) that land in one Drive folder.
    const auto result = plan({local("a.txt", "one", "x"), local("a.txt", "two!", "y")}, skipping_);
    std::vector<std::string> names;
    for (const auto& f : result.planned) names.push_back(f.upload_name);
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "a-1.txt"}));
}

// A failed listing doesn't stop the job. The price is that identical content goes up again under
// the same name, which Drive allows.
TEST_F(Duplicates, AFailedListingTreatsTheFolderAsEmpty) {
    drive_.add_file("report.pdf", folder_, "same");
    drive_.fail_next({500, "backendError", "Backend Error"});
    const auto result = plan({local("report.pdf", "same")}, skipping_);
    ASSERT_EQ(result.planned.size(), 1u);
    EXPECT_EQ(result.planned[0].upload_name, "report.pdf");
    EXPECT_TRUE(result.skipped.empty());
}

// Both contents are 3 bytes long, so sizes agree and the local file must be read. Unlike a failed
// listing, this failure ends the planning with UploadFailed.
TEST_F(Duplicates, UnreadableLocalFileFailsThePlanningWhenItsChecksumIsNeeded) {
    drive_.add_file("locked.bin", folder_, "abc");
    auto file = local("locked.bin", "xyz");
    fs::permissions(file.path, fs::perms::none);
    // Some accounts, such as root, can open a file with no permissions at all, and the error could
    // then not be provoked.
    if (std::ifstream(file.path)) GTEST_SKIP() << "running with rights that read any file";
    EXPECT_THROW(plan({file}, skipping_), UploadFailed);
    fs::permissions(file.path, fs::perms::owner_all);
}

}  // namespace
}  // namespace carrowen::upload
