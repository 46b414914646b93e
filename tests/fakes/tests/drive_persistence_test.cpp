// A sandbox keeps its Drive across restarts of the fake: metadata, content and open
// upload sessions all come back.

#include <fstream>

#include "tests/fakes/content_digest.h"
#include "tests/fakes/demo_tree.h"
#include "tests/fakes/drive_ids.h"
#include "tests/fakes/tests/drive_test_client.h"

namespace carrowen::fakes {
namespace {

namespace fs = std::filesystem;

// Names a folder under the system's temporary path and deletes it with its content at the end of
// the scope. The random part keeps test runs side by side apart. It does not create the folder;
// that is left to the fake. Declare it before the FakeDrive that uses it, so that the fake is
// destroyed first.
class TemporaryFolder {
public:
    TemporaryFolder() : path_(fs::temp_directory_path() / ("carrowen-drive-test-" + random_id_text(10))) {}
    ~TemporaryFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Takes a path on the drive or a full address such as a session's Location; text starting with
// "http" is used as it is. The token is always "t", so the drive must have accepted that first.
DriveAnswer send(FakeDrive& drive, core::http::HttpSession& session, const std::string& method,
                 const std::string& url, const std::string& body, core::http::Params headers) {
    return drive_request(session, method, url.rfind("http", 0) == 0 ? url : drive.base_url() + url, "t", body,
                         std::move(headers));
}

TEST(DrivePersistenceTest, MetadataContentAndUploadSessionsSurviveARestart) {
    TemporaryFolder folder;
    // 300,000 bytes are one block of 262,144 and a rest of 37,856, so the upload can be
    // interrupted between the two.
    const std::string content(300'000, 'p');
    std::string root, file, trashed, drive_id, session_url;
    {
        FakeDrive drive(nullptr, {.content_dir = folder.path()});
        drive.accept_token("t");
        drive.start();
        root = drive.root_id();
        const auto photos = drive.add_folder("Photos");
        file = drive.add_file("a.txt", photos, "alpha", "text/plain");
        trashed = drive.add_file("gone.txt", "root", "g");
        drive.set_trashed(trashed, true);
        drive.set_starred(file, true);
        drive_id = drive.add_shared_drive("Team");
        core::http::HttpSession session;
        session_url = send(drive, session, "POST", "/upload/drive/v3/files?uploadType=resumable&fields=id,md5Checksum",
                           R"({"name":"resumed.bin"})", {{"Content-Type", "application/json"}})
                          .raw.header("Location")
                          .value_or("");
        // Range ends are inclusive: 262,144 bytes are 0-262143. The total says more is to come,
        // hence the 308.
        const auto chunk = send(drive, session, "PUT", session_url, content.substr(0, 262'144),
                                {{"Content-Range", "bytes 0-262143/300000"}});
        EXPECT_EQ(chunk.status, 308);
    }
    EXPECT_TRUE(fs::exists(folder.path() / "drive.json"));
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();  // no half-written metadata left
    }

    // The same port keeps the session's address valid.
    const int port = std::stoi(session_url.substr(session_url.find(':', 6) + 1));
    FakeDrive again(nullptr, {.content_dir = folder.path()});
    again.accept_token("t");
    again.start(port);
    EXPECT_EQ(again.root_id(), root);
    const auto restored = again.file(file);
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->at("starred"), true);
    EXPECT_EQ(again.file(trashed)->at("trashed"), true);
    // A shared drive's own item carries its own id as driveId.
    EXPECT_EQ(again.file(drive_id)->at("driveId"), drive_id);
    std::ifstream in(*again.content_path(file), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "alpha");

    core::http::HttpSession session;
    // An empty body with "*" for the span asks how much is stored. The answer must still be the
    // first block, now reported by a fake that never received it.
    const auto status = send(again, session, "PUT", session_url, "", {{"Content-Range", "bytes */300000"}});
    EXPECT_EQ(status.status, 308);
    EXPECT_EQ(status.raw.header("Range").value_or(""), "bytes=0-262143");
    const auto done = send(again, session, "PUT", session_url, content.substr(262'144),
                           {{"Content-Range", "bytes 262144-299999/300000"}});
    ASSERT_EQ(done.status, 200) << done.raw.body;
    // The digest covers bytes from before and after the restart, so it matches only if both parts
    // were joined correctly.
    EXPECT_EQ(done.json["md5Checksum"], md5_hex(content));
}

TEST(DrivePersistenceTest, ExpiredUploadSessionsLeaveNothingBehind) {
    TemporaryFolder folder;
    FakeDrive drive(nullptr, {.content_dir = folder.path()});
    drive.accept_token("t");
    drive.start();
    core::http::HttpSession session;
    const auto open_session = [&] {
        return send(drive, session, "POST", "/upload/drive/v3/files?uploadType=resumable", "{}", {})
            .raw.header("Location")
            .value_or("");
    };
    const std::string abandoned = open_session();
    // The total is left open, and the stored block gives the abandoned session data on disk that
    // has to be cleaned up.
    EXPECT_EQ(send(drive, session, "PUT", abandoned, std::string(262'144, 'a'), {{"Content-Range", "bytes 0-262143/*"}})
                  .status,
              308);
    drive.expire_upload_sessions();

    // The folder is examined after another session is opened, so the test holds whether the expiry
    // or the next opening does the cleaning.
    const std::string next = open_session();
    const auto sessions = drive.upload_sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_NE(next.find("upload_id=" + sessions[0].id), std::string::npos);
    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(folder.path() / "uploads")) kept.push_back(entry.path().filename().string());
    // Files in "uploads" are named by session id, so the list must hold the new session's id and
    // nothing of the abandoned one.
    EXPECT_EQ(kept, std::vector<std::string>{sessions[0].id});
    EXPECT_EQ(send(drive, session, "PUT", abandoned, "", {{"Content-Range", "bytes */*"}}).status, 404);
}

TEST(DrivePersistenceTest, WithoutAFolderTheContentGoesAwayWithTheFake) {
    std::string path;
    {
        FakeDrive drive;
        // The path is kept outside the scope, to be looked up again once the fake is destroyed.
        path = *drive.content_path(drive.add_file("x", "root", "x"));
        EXPECT_TRUE(fs::exists(path));
    }
    EXPECT_FALSE(fs::exists(path));
}

class DemoTreeTest : public DriveTest {};

TEST_F(DemoTreeTest, SeedsOnceWithEveryKindOfItem) {
    ASSERT_TRUE(seed_demo_tree(drive_));
    // A second call must report false and add nothing; the exact counts below would be off if it
    // seeded again.
    EXPECT_FALSE(seed_demo_tree(drive_));
    // Adds up the items of a query over its pages, following nextPageToken until it is empty. The
    // page counter ends the loop after 20 requests, should the tokens never run out.
    auto count = [&](const std::string& q, core::http::Params extra = {}) {
        size_t total = 0;
        std::string token;
        int pages = 0;
        do {
            // Built anew for each page, so the query holds one pageToken and not those of earlier
            // pages too.
            core::http::Params query = extra;
            query.emplace_back("q", q);
            query.emplace_back("fields", "nextPageToken,files(id)");
            if (!token.empty()) query.emplace_back("pageToken", token);
            const DriveAnswer page = list(query);
            EXPECT_EQ(page.status, 200) << q;
            total += page.json["files"].size();
            token = page.json.value("nextPageToken", "");
        } while (!token.empty() && ++pages < 20);
        return total;
    };
    const DriveAnswer many = list({{"q", "name = 'Many files'"}, {"fields", "files(id)"}});
    // With 230 children, any page size below that makes count follow tokens, so paging is tested
    // as well.
    EXPECT_EQ(count("'" + many.json["files"][0]["id"].get<std::string>() + "' in parents"), 230u);
    EXPECT_EQ(count("mimeType = 'application/vnd.google-apps.shortcut'"), 2u);
    EXPECT_EQ(count("sharedWithMe"), 2u);
    EXPECT_GE(count("starred"), 2u);
    EXPECT_EQ(count("trashed"), 1u);
    for (const std::string type : {"document", "spreadsheet", "presentation", "drawing"}) {
        EXPECT_GE(count("mimeType = 'application/vnd.google-apps." + type + "'"), 1u) << type;
    }
    EXPECT_EQ(call("GET", "/drive/v3/drives").json["drives"].size(), 2u);
    // Searching all drives must add at least 6 items to those of the default search, which come
    // from the shared drives.
    EXPECT_GE(count("trashed = false", {{"corpora", "allDrives"}, {"includeItemsFromAllDrives", "true"}}),
              count("trashed = false") + 6);
    const DriveAnswer photo = list({{"q", "name = 'sunset.png'"}, {"fields", "files(id,size)"}});
    const DriveAnswer bytes = call("GET", "/drive/v3/files/" + photo.json["files"][0]["id"].get<std::string>(), {{"alt", "media"}});
    // The PNG signature contains no zero byte, so the plain literal holds all 8 bytes compared.
    EXPECT_EQ(bytes.raw.body.substr(0, 8), "\x89PNG\r\n\x1a\n");
}

}  // namespace
}  // namespace carrowen::fakes
