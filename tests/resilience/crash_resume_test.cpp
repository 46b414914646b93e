// The engine process killed (SIGKILL, TerminateProcess) at random moments of a multi-chunk transfer, several
// times, and started again with resume each time, as the page does after a crash. In the
// end Drive and the local folder hold byte-identical files, once each; a file under its
// final name never held anything but the right bytes; the session journal and ".part"
// files are gone. The seed is printed; CARROWEN_CRASH_SEED repeats a run.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include "base/clock.h"
#include "core/drive/drive_client.h"
#include "core/http/http_client.h"
#include "core/transfer/file_verifier.h"
#include "tests/fakes/fake_drive.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_home.h"
#include "upload_engine/session_journal.h"

namespace carrowen {
namespace {

namespace fs = std::filesystem;
using fakes::DriveFault;
using Json = nlohmann::json;

constexpr const char* TOKEN = "crash-resume-token";
constexpr std::int64_t CHUNK = 256 * 1024;
constexpr int KILLS = 4;

std::string content_of(std::size_t size, int seed) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + i / 4096 + static_cast<std::size_t>(seed)) % 251);
    return out;
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

unsigned crash_seed() {
    if (const char* fixed = std::getenv("CARROWEN_CRASH_SEED")) return static_cast<unsigned>(std::stoul(fixed));
    return std::random_device{}();
}

class CrashResume : public ::testing::Test {
protected:
    CrashResume() : seed_(crash_seed()), random_(seed_) {
        drive_.accept_token(TOKEN);
        drive_.start();
    }
    ~CrashResume() override { drive_.stop(); }

    // Runs `arguments` (with "resume" from the second run on, as the page starts a job it
    // finds interrupted), killing each run at a random moment until KILLS kills landed or a
    // run ended on its own, then lets a last run finish. `watch` is called every few
    // milliseconds throughout. Each kill comes `earliest` to `latest` seconds after the run
    // began moving content (its first transfer request): starting a program takes far
    // longer on some systems (Windows under an emulator), and a kill during start-up would
    // show nothing.
    // How the run that finished ended.
    testing::ChildEnd run_with_kills(const std::vector<std::string>& arguments, double earliest, double latest,
                       const std::function<void()>& watch) {
        std::uniform_real_distribution<double> moment(earliest, latest);
        for (int run = 0;; ++run) {
            std::vector<std::string> argv = arguments;
            if (run > 0) argv.push_back("resume");
            testing::ChildProcess child(argv);
            EXPECT_TRUE(child.started());
            const bool last = kills_ == KILLS;
            const std::size_t transfers_before = transfer_requests();
            const double delay = moment(random_);
            std::optional<double> kill_at;
            // A bound so the test ends even when a run hangs.
            for (int polls = 0; polls < 30'000 && !child.ended(); ++polls) {
                watch();
                if (!kill_at && transfer_requests() > transfers_before) kill_at = clock::now() + delay;
                if (!last && kill_at && clock::now() >= *kill_at) break;
                clock::sleep_for(0.005);
            }
            if (child.ended()) {
                watch();
                return child.wait();
            }
            if (last) {
                ADD_FAILURE() << "the last run did not end";
                return {};
            }
            child.kill();
            const auto end = child.wait();
            EXPECT_TRUE(end.killed) << end;
            ++kills_;
            watch();
        }
    }

    // Requests that open an upload, send a chunk or fetch content: never one of `watch`'s
    // listings.
    std::size_t transfer_requests() const {
        std::size_t count = 0;
        for (const auto& request : drive_.requests())
            if (request.method != "GET" || request.value("alt") == "media") ++count;
        return count;
    }

    // Name -> md5Checksum of the files in the Drive folder `parent`, one entry per file
    // (a name seen twice is listed as "<name> (again)").
    std::map<std::string, std::string> drive_files(const std::string& parent) {
        core::http::HttpSession session;
        core::drive::DriveClient client(session, [] { return std::string(TOKEN); }, drive_.base_url());
        const Json listed = client.files_list({{"q", "'" + parent + "' in parents and trashed = false"},
                                               {"fields", "files(id, name, md5Checksum)"}});
        std::map<std::string, std::string> out;
        for (const auto& item : listed["files"]) {
            std::string name = item["name"];
            while (out.contains(name)) name += " (again)";
            out[name] = item.value("md5Checksum", "");
        }
        return out;
    }

    static std::vector<std::string> names_in(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    const unsigned seed_;
    std::mt19937 random_;
    int kills_ = 0;
    fakes::FakeDrive drive_;
    testing::ScopedHome home_;
};

TEST_F(CrashResume, UploadKilledSeveralTimesEndsWithOneByteIdenticalFileAndNoJournalEntry) {
    SCOPED_TRACE("seed " + std::to_string(seed_) + " (CARROWEN_CRASH_SEED repeats it)");
    testing::TempDir local;
    testing::TempDir data;
    const fs::path file = local.path() / "Trip" / "big.bin";
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content_of(16 * CHUNK + 777, 3);
    const std::string expected = core::FileVerifier(file, fs::file_size(file)).finish();
    const std::string folder = drive_.add_folder("Backups");
    // Each chunk takes a moment, so the kills land in the middle of the file.
    drive_.set_fault_hook([](const fakes::RecordedRequest& request) -> std::optional<DriveFault> {
        if (request.method == "PUT") clock::sleep_for(0.04);
        return std::nullopt;
    });

    // Whatever Drive lists in the folder at any moment is the whole file.
    int wrong_sightings = 0;
    const auto end = run_with_kills({UPLOAD_DRIVER, drive_.base_url(), TOKEN, (local.path() / "Trip").string(),
                                       folder, data.path().string(), std::to_string(CHUNK)},
                                      0.02, 0.25, [&] {
                                          for (const auto& [name, md5] : drive_files(folder))
                                              if (md5 != expected) ++wrong_sightings;
                                      });
    EXPECT_EQ(wrong_sightings, 0) << "Drive listed a file that was not the whole upload";
    drive_.set_fault_hook(nullptr);
    EXPECT_GE(kills_, KILLS - 1) << "the upload ended before the kills";
    // At least one run went on from what Drive held rather than starting over.
    std::size_t queries = 0;
    for (const auto& request : drive_.requests())
        if (request.method == "PUT" && request.header("Content-Range").value_or("").starts_with("bytes */")) ++queries;
    EXPECT_GE(queries, 1u);
    ASSERT_TRUE(end.exited_with(0)) << end;

    EXPECT_EQ(drive_files(folder), (std::map<std::string, std::string>{{"big.bin", expected}}));
    const fs::path journal = data.path() / upload::SESSION_JOURNAL;
    if (fs::exists(journal)) {
        EXPECT_EQ(Json::parse(read_bytes(journal)), Json::object()) << read_bytes(journal);
    }
    EXPECT_EQ(names_in(local.path() / "Trip"), std::vector<std::string>{"big.bin"});
}

TEST_F(CrashResume, DownloadKilledSeveralTimesNeverShowsAWrongFileAndEndsByteIdentical) {
    SCOPED_TRACE("seed " + std::to_string(seed_) + " (CARROWEN_CRASH_SEED repeats it)");
    const std::string content = content_of(4 * 1024 * 1024 + 333, 5);
    const std::string id = drive_.add_file("big.bin", "root", content);
    // The body trickles, so the kills land in the middle of the file. The engine writes what
    // arrived at least every quarter second, so every run lives long enough (half a second
    // or more, start-up included) to leave something to continue; four runs together stay
    // short of the 2.6 s the whole file takes.
    drive_.fault_every({"GET", "/drive/v3/files/.*", "alt=media"}, DriveFault::slow_body(0.02, 32 * 1024));
    testing::TempDir dest;
    const fs::path final_name = dest.path() / "big.bin";
    int wrong_sightings = 0;

    const auto end = run_with_kills({DOWNLOAD_DRIVER, drive_.base_url(), TOKEN, id, dest.path().string()}, 0.5, 0.8, [&] {
        std::error_code error;
        if (!fs::exists(final_name, error)) return;
        // Windows may keep a reader out for a moment while the engine's handle on the file
        // just renamed is still open: nothing seen then, rather than wrong bytes.
        std::ifstream in(final_name, std::ios::binary);
        if (in && std::string(std::istreambuf_iterator<char>(in), {}) != content) ++wrong_sightings;
    });
    EXPECT_GE(kills_, KILLS - 1) << "the download ended before the kills";
    std::size_t continued = 0;
    for (const auto& request : drive_.requests())
        if (request.value("alt") == "media" && !request.header("Range").value_or("bytes=0-").starts_with("bytes=0-"))
            ++continued;
    EXPECT_GE(continued, 1u) << "no run continued the .part file";
    ASSERT_TRUE(end.exited_with(0)) << end;

    EXPECT_EQ(wrong_sightings, 0) << "big.bin held wrong bytes under its final name";
    EXPECT_TRUE(read_bytes(final_name) == content);
    EXPECT_EQ(names_in(dest.path()), std::vector<std::string>{"big.bin"});
}

}  // namespace
}  // namespace carrowen
