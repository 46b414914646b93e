// Downloads from the fake dashboard and from a raw server that lies about the length:
// only a whole file ever lands under the final name.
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

// Downloads update files into the data folder of a temporary home and checks which names exist
// there afterwards. The bytes go to a .part file first and get the final name only when complete,
// so the tests look at the whole folder listing and not just at the result. The outcomes are kept
// apart: an empty result for a transfer that failed or was stopped, UpdateRefused for an address
// or name that is not accepted, and UpdateStoreError when the disk refuses the file.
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
        // Cuts the four characters of /api off the server address, because the files lie beside
        // it: an address ending in /api becomes one ending in /files/x.zip?sig=1. The query must
        // not end up in the stored name.
        return api.substr(0, api.size() - 4) + "/files/" + name + "?sig=1";
    }
    fs::path data_folder() const { return path_from_text(core::APPDATA_DIR()); }
    std::vector<std::string> folder_names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(data_folder())) names.push_back(entry.path().filename().string());
        // A directory is listed in no particular order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    testing::ScopedHome home_;
    fakes::FakeDashboard dashboard_;
};

TEST_F(UpdateDownloadTest, StoresTheWholeFileUnderItsNameWithProgressAgainstTheAnnouncedLength) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    const auto path = download_update(file_url("setup-1.0.3.exe"),
                                      [&](std::uint64_t done, std::uint64_t total) { calls.emplace_back(done, total); });
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, data_folder() / "setup-1.0.3.exe");
    EXPECT_EQ(read_file(*path), fakes::FakeDashboard::update_file_content("setup-1.0.3.exe", 100'000));
    ASSERT_FALSE(calls.empty());
    // The total is 100000 in every call, and the bytes done must rise each time by no more than
    // one piece. The last call has to reach 100000, so a progress bar ends full.
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].second, 100'000u);
        if (i > 0) {
            EXPECT_GT(calls[i].first, calls[i - 1].first);
            EXPECT_LE(calls[i].first - calls[i - 1].first, DOWNLOAD_PIECE_BYTES);
        }
    }
    EXPECT_EQ(calls.back().first, 100'000u);
    // The only name in the folder, so the .part file is gone.
    EXPECT_EQ(folder_names(), std::vector<std::string>{"setup-1.0.3.exe"});
}

TEST_F(UpdateDownloadTest, ABrokenOffOrRefusedDownloadLeavesNoFileAndKeepsAnEarlierWholeOne) {
    // Sits under the final name from the start, so a download that wrote there directly would
    // destroy it.
    write_file(data_folder() / "setup-1.0.3.exe", "the earlier whole download");
    for (const auto mode : {fakes::UpdateFileMode::broken, fakes::UpdateFileMode::missing}) {
        dashboard_.set_update_file_mode(mode);
        EXPECT_FALSE(download_update(file_url("setup-1.0.3.exe")));
        EXPECT_EQ(read_file(data_folder() / "setup-1.0.3.exe"), "the earlier whole download");
        EXPECT_EQ(folder_names(), std::vector<std::string>{"setup-1.0.3.exe"}) << "no .part left behind";
    }
    dashboard_.set_update_file_mode(fakes::UpdateFileMode::broken);
    // The same broken transfer without an earlier file: nothing may appear under the final name.
    EXPECT_FALSE(download_update(file_url("fresh.zip")));
    EXPECT_FALSE(fs::exists(data_folder() / "fresh.zip"));
}

TEST_F(UpdateDownloadTest, ABodyShorterThanAnnouncedIsNotStored) {
    // Announces 1000 bytes, sends 10 and closes: a truncated archive.
    fakes::RawServer server([](fakes::RawConnection& connection) {
        connection.read_head();
        connection.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n0123456789");
    });
    server.start();
    EXPECT_FALSE(download_update(server.base_url() + "/Carrowen-1.0.3.zip"));
    EXPECT_FALSE(fs::exists(data_folder() / "Carrowen-1.0.3.zip"));
    // The ten bytes that did arrive are removed too, not kept as a .part file.
    EXPECT_TRUE(folder_names().empty());
}

TEST_F(UpdateDownloadTest, ASlowDownloadIsStoppedAndCleanedUp) {
    dashboard_.set_update_file_mode(fakes::UpdateFileMode::slow);
    dashboard_.set_slow_seconds(30);  // never reached: the stop ends the wait
    std::stop_source stop;
    std::atomic<bool> started{false};
    // The outer optional tells whether the thread stored a result at all, the inner one whether
    // there is a file.
    std::optional<std::optional<fs::path>> result;
    std::jthread downloader([&] {
        // Progress is reported once bytes have arrived, so waiting for started means the transfer
        // is under way and the .part file can be checked.
        result = download_update(file_url("slow.zip"), [&](std::uint64_t, std::uint64_t) { started = true; },
                                 stop.get_token());
    });
    while (!started) std::this_thread::yield();
    EXPECT_TRUE(fs::exists(data_folder() / "slow.zip.part"));
    stop.request_stop();
    // The thread writes result without a lock, so it must have ended before result is read.
    downloader.join();
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_TRUE(folder_names().empty());
}

TEST_F(UpdateDownloadTest, UnsafeAddressesAndNamesAreRefusedBeforeAnyRequest) {
    // Taken before the refused calls; the same count at the end shows that none of them reached
    // the server.
    const auto before = dashboard_.received().size();
    EXPECT_THROW(download_update("http://updates.example.com/setup.exe"), UpdateRefused);
    // An empty name, the parent folder, a path with Windows separators and one of the program's
    // own files: each would land outside the data folder or on something other than an update.
    EXPECT_THROW(download_update(file_url("")), UpdateRefused);
    EXPECT_THROW(download_update(file_url("..")), UpdateRefused);
    EXPECT_THROW(download_update(file_url("..\\..\\x.exe")), UpdateRefused);
    EXPECT_THROW(download_update(file_url("token.json")), UpdateRefused);
    EXPECT_EQ(dashboard_.received().size(), before);
    EXPECT_TRUE(folder_names().empty());
}

TEST_F(UpdateDownloadTest, ADiskThatRefusesTheFileIsAnErrorNotAMissingDownload) {
    // Something that cannot be opened for writing sits where the partial file goes.
    fs::create_directories(data_folder() / "setup-1.0.3.exe.part" / "x");
    // Thrown and not returned as empty, so the caller can tell a disk problem from a failed
    // transfer.
    EXPECT_THROW(download_update(file_url("setup-1.0.3.exe")), UpdateStoreError);
    EXPECT_FALSE(fs::exists(data_folder() / "setup-1.0.3.exe"));
}

}  // namespace
}  // namespace carrowen::updater_logic
