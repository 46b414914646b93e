// A transfer job keeps the computer awake from its start to its end, whatever the way out,
// with the real logind lock against a stand-in logind on a D-Bus daemon of the test's own.

#include "app/shell/keep_awake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <stdexcept>

#include "download_engine/part_file.h"
#include "platform/sleep_inhibitor.h"
#include "tests/download_engine/engine_harness.h"
#include "tests/fakes/logind/fake_logind.h"
#include "tests/fakes/logind/private_bus.h"
#include "tests/upload_engine/recording_page.h"
#include "tests/upload_engine/stand_in_ports.h"
#include "upload_engine/one_shot_signal.h"
#include "upload_engine/upload_engine.h"

namespace carrowen::app {
namespace {

namespace fs = std::filesystem;

// How a stand-in upload job ends once it is let go.
enum class Ending { Complete, Cancel, Fatal, Crash };

// Refuses every write: a disk that is full from the start.
class FullDisk : public download::FileOpener {
public:
    // Opening succeeds and only writing fails, so the download is already under way when the disk
    // stops it.
    std::unique_ptr<download::WritableFile> open(const fs::path&, bool) override {
        return std::make_unique<File>();
    }

private:
    struct File : download::WritableFile {
        void write(std::string_view) override {
            // ENOSPC travels as the error code, which lets the engine recognise a full disk
            // without reading the text.
            throw std::system_error(ENOSPC, std::generic_category(), "Write failed");
        }
        void truncate() override {}
        void close() override {}
    };
};

class KeepAwakeTest : public ::testing::Test {
protected:
    KeepAwakeTest() { std::ofstream(file_) << "hello"; }
    ~KeepAwakeTest() override {
        // If an assertion ended the test early, the job may still be waiting. It is let go and
        // cancelled before the join, so teardown doesn't sit out the wait and no thread outlives
        // the members it uses.
        release_->set();
        upload_.cancel();
        upload_.join();
    }

    std::shared_ptr<void> share() { return owner_.share(); }

    // A failed ASSERT in here leaves only this helper; the calling test carries on.
    void start_upload() { ASSERT_EQ(upload_.start(file_, "1AbCdEfGhIjKlMn"), upload::Json({{"success", true}})); }
    // Lets the stand-in upload job end the given way and waits until its thread is gone.
    void end_upload(Ending ending) {
        // Set before the job is let go, because the job reads it as soon as it wakes.
        ending_ = ending;
        // A cancel leaves the signal unset; the job wakes through the engine's stop token instead.
        if (ending == Ending::Cancel) upload_.cancel();
        else release_->set();
        upload_.join();
    }
    // Built from the parts of the given rig, but with the fixture's lock owner. Uploads and
    // downloads thus draw their shares from one KeepAwake, as the test with both engines needs.
    std::unique_ptr<download::DownloadEngine> download_engine(download::testing::EngineRig& rig,
                                                              download::FileOpener* files = nullptr) {
        return std::make_unique<download::DownloadEngine>(download::DownloadPorts{
            *rig.access, rig.page, rig.history, rig.settings, files, [this] { return share(); }});
    }

    testing::PrivateBus bus_;
    testing::FakeLogind logind_{bus_.address()};
    std::atomic<bool> enabled_{true};
    // The first callback takes the lock on the test's own bus, so the machine's real logind is
    // never asked. The second reads the setting.
    KeepAwake owner_{[this] { return platform::inhibit_idle_sleep({"Carrowen", "A transfer is running", bus_.address()}); },
                     [this] { return enabled_.load(); }};

    std::string file_ = (fs::temp_directory_path() / "keep-awake-test-file.txt").string();
    upload::testing::RecordingPage page_;
    upload::testing::NoDrive drive_;
    upload::testing::NoTrash trash_;
    std::shared_ptr<upload::OneShotSignal> release_ = std::make_shared<upload::OneShotSignal>();
    std::atomic<Ending> ending_{Ending::Complete};
    upload::UploadEngine upload_{
        upload::UploadPorts{drive_, page_, trash_, "data", [this] { return share(); }},
        [this](upload::UploadEngine& engine, const std::string&, const std::string&) {
            release_->wait(60, engine.stop_token());
            switch (ending_.load()) {
                case Ending::Complete: engine.finish(true, "Uploaded 1 file(s)"); break;
                case Ending::Cancel: engine.finish(false, "Upload cancelled"); break;
                case Ending::Fatal: {
                    engine.job().fatal_stop(upload::FatalStop{"Drive is full", "No space left on Drive"});
                    engine.finish(false, "Drive is full - stopped after 0 file(s)");
                    break;
                }
                case Ending::Crash: throw std::runtime_error("job thread broke");
            }
        }};
};

TEST_F(KeepAwakeTest, AnUploadHoldsTheLockFromItsStartToItsEndWhateverTheWayOut) {
    const std::pair<const char*, Ending> endings[] = {
        {"complete", Ending::Complete}, {"cancel", Ending::Cancel}, {"fatal stop", Ending::Fatal}, {"crash", Ending::Crash}};
    // Index of this round's lock request. Each job must add exactly one: in the fourth round there
    // are four requests and the one at index 3 is looked at.
    std::size_t call = 0;
    for (const auto& [label, ending] : endings) {
        SCOPED_TRACE(label);
        // A signal stays set once used, so each round needs a fresh one; otherwise the job could
        // end before the lock is checked. Swapping it is fine here because the previous job has
        // been joined.
        release_ = std::make_shared<upload::OneShotSignal>();
        start_upload();
        ASSERT_EQ(logind_.calls().size(), call + 1);
        EXPECT_EQ(logind_.calls()[call].what, "sleep:idle");
        // Checked on both sides: what logind has given out and what the owner believes it holds.
        EXPECT_TRUE(logind_.held(call));
        EXPECT_TRUE(owner_.holding());

        end_upload(ending);
        EXPECT_FALSE(upload_.is_active());
        EXPECT_TRUE(logind_.wait_released(call));
        EXPECT_FALSE(owner_.holding());
        EXPECT_EQ(owner_.shares(), 0u);
        ++call;
    }
    // The crash still ended the job for the page.
    EXPECT_EQ(page_.named("onTransferComplete").back().arguments[2], "Error: job thread broke");
}

TEST_F(KeepAwakeTest, ADownloadGivesTheLockBackWhenItCompletesAndWhenTheDiskStopsIt) {
    {
        // Each download has its own rig in its own block, so the first engine is gone before the
        // second starts. The requests go on counting: the second download is index 1.
        download::testing::EngineRig rig;
        rig.engine = download_engine(rig);
        rig.run(rig.drive.add_file("a.txt", "root", "hello"));
        EXPECT_EQ(rig.completion().first, true);
        ASSERT_EQ(logind_.calls().size(), 1u);
        EXPECT_TRUE(logind_.wait_released(0));
    }
    {
        FullDisk disk;
        download::testing::EngineRig rig;
        rig.engine = download_engine(rig, &disk);
        rig.run(rig.drive.add_file("b.txt", "root", std::string(100'000, 'b')));
        ASSERT_EQ(rig.page.named("onTransferStopped").size(), 1u);  // a fatal stop, not a retry
        ASSERT_EQ(logind_.calls().size(), 2u);
        EXPECT_TRUE(logind_.wait_released(1));
    }
    EXPECT_EQ(owner_.shares(), 0u);
}

TEST_F(KeepAwakeTest, OneLockWhileEitherEngineRunsGivenBackWhenBothAreIdle) {
    start_upload();
    {
        download::testing::EngineRig rig;
        rig.engine = download_engine(rig);
        // The download starts and ends inside the upload's time. The shares go from one to two and
        // back to one, never to zero, so there is no reason to release the lock or ask for
        // another.
        rig.run(rig.drive.add_file("a.txt", "root", "hello"));
        EXPECT_EQ(rig.completion().first, true);
    }
    // The download came and went while the upload ran: still the first lock, still held.
    ASSERT_EQ(logind_.calls().size(), 1u);
    EXPECT_TRUE(logind_.held(0));
    // This returns the last share, and only now may the lock go.
    end_upload(Ending::Complete);
    EXPECT_TRUE(logind_.wait_released(0));
}

TEST_F(KeepAwakeTest, SettingOffNeverAsksAndOwnerGoneGivesTheLockBack) {
    // Turned off before the start. The upload still runs and ends normally, only without a lock.
    enabled_ = false;
    start_upload();
    EXPECT_FALSE(owner_.holding());
    end_upload(Ending::Complete);
    EXPECT_TRUE(logind_.calls().empty());

    // On exit the owner goes before a job has wound down: the lock goes with it.
    enabled_ = true;
    // A separate owner, because this one has to be destroyed while a share is still out, and the
    // fixture's owner lives until teardown.
    auto owner = std::make_shared<KeepAwake>(
        [this] { return platform::inhibit_idle_sleep({"Carrowen", "exit", bus_.address()}); }, [] { return true; });
    auto job_share = owner->share();
    // The first half made no request, so this one is the first.
    ASSERT_EQ(logind_.calls().size(), 1u);
    owner.reset();
    EXPECT_TRUE(logind_.wait_released(0));
    job_share.reset();  // the job's later end changes nothing
    EXPECT_EQ(logind_.calls().size(), 1u);
}

}  // namespace
}  // namespace carrowen::app
