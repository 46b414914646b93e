// A job stopped by the disk: a full disk or a denied write ends the whole job at once,
// keeps what was finished and the partial file, and says why.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "download_engine/part_file.h"
#include "tests/download_engine/engine_harness.h"

namespace carrowen::download {
namespace {

namespace fs = std::filesystem;
using testing::EngineRig;

// Writes to the disk until `capacity` bytes were written by all files together, then
// fails every write with `error`, as a disk that filled up (or was locked) mid-job.
class FillingDisk : public FileOpener {
public:
    FillingDisk(std::int64_t capacity, int error) : left_(capacity), error_(error) {}

    std::unique_ptr<WritableFile> open(const fs::path& path, bool append) override {
        return std::make_unique<File>(*this, path, append);
    }
    int opened() const { return opened_; }

private:
    class File : public WritableFile {
    public:
        File(FillingDisk& disk, const fs::path& path, bool append)
            : disk_(disk), file_(path, append ? PartFile::Mode::Append : PartFile::Mode::Truncate) {
            ++disk_.opened_;
        }
        void write(std::string_view data) override {
            if ((disk_.left_ -= static_cast<std::int64_t>(data.size())) < 0)
                throw std::system_error(disk_.error_, std::generic_category(), "Write failed");
            file_.write(data);
        }
        void truncate() override { file_.truncate(); }
        void close() override { file_.close(); }

    private:
        FillingDisk& disk_;
        PartFile file_;
    };

    std::atomic<std::int64_t> left_;
    int error_;
    std::atomic<int> opened_{0};
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct StopCase {
    const char* label;
    int error;
    const char* title;
};

class FatalStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(FatalStop, EndsTheJobKeepsFinishedAndPartialFilesAndTellsThePage) {
    FillingDisk disk(300'000, GetParam().error);
    EngineRig rig;
    rig.engine = std::make_unique<DownloadEngine>(
        DownloadPorts{*rig.access, rig.page, rig.history, rig.settings, &disk});
    const auto top = rig.drive.add_folder("Top");
    for (const char* name : {"a", "b", "c", "d"}) rig.drive.add_file(name, top, std::string(200'000, name[0]));

    rig.run(top);
    const std::string folder = (rig.dest.path() / "Top").string();
    EXPECT_EQ(rig.completion(), std::make_pair(false, std::string(GetParam().title) + " - stopped after 1 file(s)"));
    const auto stopped = rig.page.named("onTransferStopped");
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].arguments[0], "download");
    EXPECT_EQ(stopped[0].arguments[1], GetParam().title);
    EXPECT_NE(stopped[0].arguments[2].get<std::string>().find(folder), std::string::npos) << stopped[0].arguments;

    // The first file is whole; the one the disk refused keeps its part; none after it began.
    EXPECT_EQ(read_file(rig.dest.path() / "Top" / "a"), std::string(200'000, 'a'));
    EXPECT_FALSE(fs::exists(rig.dest.path() / "Top" / "b"));
    EXPECT_TRUE(fs::exists(rig.dest.path() / "Top" / "b.part"));
    EXPECT_FALSE(fs::exists(rig.dest.path() / "Top" / "c.part"));
    EXPECT_EQ(disk.opened(), 2);

    const auto history = rig.history.records();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].status, "failed");
    EXPECT_EQ(history[0].files_count, 1);
    // The stopped job's report: the whole file verified, the refused one failed with the reason.
    const auto reports = rig.history.reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].status, "failed");
    ASSERT_EQ(reports[0].rows.size(), 2u);
    EXPECT_EQ(reports[0].rows[0].drive_path, "Top/a");
    EXPECT_EQ(reports[0].rows[0].outcome, core::FileOutcome::verified);
    EXPECT_EQ(reports[0].rows[1].drive_path, "Top/b");
    EXPECT_EQ(reports[0].rows[1].outcome, core::FileOutcome::failed);
    EXPECT_EQ(reports[0].rows[1].reason.rfind(GetParam().title, 0), 0u) << reports[0].rows[1].reason;
    EXPECT_FALSE(rig.engine->is_active());
}

INSTANTIATE_TEST_SUITE_P(Disk, FatalStop,
                         ::testing::Values(StopCase{"full", ENOSPC, "Not enough disk space"},
                                           StopCase{"denied", EACCES, "Can't save to this folder"},
                                           StopCase{"read_only", EROFS, "Can't save to this folder"}),
                         [](const auto& param_info) { return std::string(param_info.param.label); });

}  // namespace
}  // namespace carrowen::download
