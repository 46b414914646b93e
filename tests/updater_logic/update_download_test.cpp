// Downloads from the fake dashboard and from a raw server that lies about the length:
// only a whole file ever lands, under our own name in a fresh folder of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "base/path_text.h"
#include "core/data_folder.h"
#include "tests/fakes/fake_dashboard.h"
#include "tests/fakes/raw_server.h"
#include "tests/support/temp_home.h"
#include "updater_logic/update_download.h"
#include "updater_logic/update_errors.h"

namespace carrowen::updater_logic {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

class UpdateDownloadTest : public ::testing::Test {
protected:
    UpdateDownloadTest() {
        core::reset_appdata_dir_for_tests();
        dashboard_.start();
        dashboard_.offer_update(fakes::update_offer("1.0.3", false, 100'000));
    }
    ~UpdateDownloadTest() override { core::reset_appdata_dir_for_tests(); }

    std::string file_url(const std::string& name) const {
        const auto api = dashboard_.server_url();
        return api.substr(0, api.size() - 4) + "/files/" + name + "?sig=1";
    }
    fs::path data_folder() const { return path_from_text(core::APPDATA_DIR()); }
    // Every file under the data folder, relative to it.
    std::vector<std::string> folder_names() const {
        std::vector<std::string> names;
        std::error_code error;
        for (fs::recursive_directory_iterator it(data_folder(), error), end; !error && it != end; it.increment(error)) {
            if (!it->is_directory()) names.push_back(fs::relative(it->path(), data_folder()).generic_string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    testing::ScopedHome home_;
    fakes::FakeDashboard dashboard_;
};

TEST_F(UpdateDownloadTest, StoresTheWholeFileUnderOurNameWithProgressAgainstTheAnnouncedLength) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    const auto path = download_update(file_url("setup-1.0.3.exe"), UpdateFileKind::installer,
                                      [&](std::uint64_t done, std::uint64_t total) { calls.emplace_back(done, total); });
    ASSERT_TRUE(path);
    EXPECT_EQ(path->filename(), "Carrowen-update.exe");
    EXPECT_EQ(path->parent_path().parent_path(), data_folder() / "updates");
    EXPECT_TRUE(is_staged(*path));
    EXPECT_EQ(read_file(*path), fakes::FakeDashboard::update_file_content("setup-1.0.3.exe", 100'000));
    ASSERT_FALSE(calls.empty());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].second, 100'000u);
        if (i > 0) {
            EXPECT_GT(calls[i].first, calls[i - 1].first);
            EXPECT_LE(calls[i].first - calls[i - 1].first, DOWNLOAD_PIECE_BYTES);
        }
    }
    EXPECT_EQ(calls.back().first, 100'000u);
    EXPECT_EQ(folder_names(), std::vector<std::string>{fs::relative(*path, data_folder()).generic_string()});
}

TEST_F(UpdateDownloadTest, ABrokenOffOrRefusedDownloadLeavesNothingAndKeepsAnEarlierWholeOne) {
    const auto earlier = download_update(file_url("setup-1.0.3.exe"), UpdateFileKind::installer);
    ASSERT_TRUE(earlier);
    const auto before = folder_names();
    for (const auto mode : {fakes::UpdateFileMode::broken, fakes::UpdateFileMode::missing}) {
        dashboard_.set_update_file_mode(mode);
        EXPECT_FALSE(download_update(file_url("setup-1.0.3.exe"), UpdateFileKind::installer));
        EXPECT_EQ(folder_names(), before) << "no .part nor staging folder left behind";
    }
    EXPECT_EQ(read_file(*earlier), fakes::FakeDashboard::update_file_content("setup-1.0.3.exe", 100'000));
}

TEST_F(UpdateDownloadTest, ABodyShorterThanAnnouncedIsNotStored) {
    // Announces 1000 bytes, sends 10 and closes: a truncated archive.
    fakes::RawServer server([](fakes::RawConnection& connection) {
        connection.read_head();
        connection.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n0123456789");
    });
    server.start();
    EXPECT_FALSE(download_update(server.base_url() + "/Carrowen-1.0.3.zip", UpdateFileKind::archive));
    EXPECT_TRUE(folder_names().empty());
}

TEST_F(UpdateDownloadTest, ASlowDownloadIsStoppedAndCleanedUp) {
    dashboard_.set_update_file_mode(fakes::UpdateFileMode::slow);
    dashboard_.set_slow_seconds(30);  // never reached: the stop ends the wait
    std::stop_source stop;
    std::atomic<bool> started{false};
    std::optional<std::optional<fs::path>> result;
    std::jthread downloader([&] {
        result = download_update(file_url("slow.zip"), UpdateFileKind::archive,
                                 [&](std::uint64_t, std::uint64_t) { started = true; }, stop.get_token());
    });
    while (!started) std::this_thread::yield();
    ASSERT_EQ(folder_names().size(), 1u);
    EXPECT_TRUE(folder_names().front().ends_with("/Carrowen-update.zip.part"));
    stop.request_stop();
    downloader.join();
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_TRUE(folder_names().empty());
}

TEST_F(UpdateDownloadTest, UnsafeAddressesAreRefusedBeforeAnyRequest) {
    const auto before = dashboard_.received().size();
    for (const std::string& url : {std::string("http://updates.example.com/setup.exe"), std::string("ftp://127.0.0.1/x"),
                                  std::string("http://localhost:1@other-host/setup.exe"),
                                  "http://user:pw@" + file_url("x.exe").substr(7), std::string("")}) {
        EXPECT_THROW(download_update(url, UpdateFileKind::installer), UpdateRefused) << url;
    }
    EXPECT_EQ(dashboard_.received().size(), before);
    EXPECT_TRUE(folder_names().empty());
}

TEST_F(UpdateDownloadTest, TheServersNameForTheFileIsNeverUsed) {
    // Names that would plant a library beside the installer, climb out of the folder or
    // replace a file of ours: all stored as our own name in a folder of their own.
    int stored = 0;
    for (const char* name : {"version.dll", "token.json", "token-key.dpapi", "app.log", "..%2F..%2Fx", "", "."}) {
        // The last three may not even reach a file on the server; what matters is that
        // nothing lands anywhere but a staging folder, under our name.
        const auto path = download_update(file_url(name), UpdateFileKind::installer);
        if (!path) continue;
        ++stored;
        EXPECT_EQ(path->filename(), "Carrowen-update.exe") << name;
        EXPECT_TRUE(is_staged(*path)) << name;
    }
    EXPECT_GE(stored, 4);
    for (const auto& file : folder_names()) {
        EXPECT_TRUE(file.starts_with("updates/") && file.ends_with("/Carrowen-update.exe")) << file;
    }
}

TEST_F(UpdateDownloadTest, ADiskThatRefusesTheFileIsAnErrorNotAMissingDownload) {
    // Something that is not a folder sits where the staging folders go.
    write_file(data_folder() / "updates", "not a folder");
    EXPECT_THROW(download_update(file_url("setup-1.0.3.exe"), UpdateFileKind::installer), UpdateStoreError);
}

}  // namespace
}  // namespace carrowen::updater_logic
