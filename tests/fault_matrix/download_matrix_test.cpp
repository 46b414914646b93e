// The fault table against downloads: a Drive folder of four files through the real download
// run, one worker and four.

#include <gtest/gtest.h>

#include "tests/download_engine/engine_harness.h"
#include "tests/fault_matrix/event_record.h"
#include "tests/fault_matrix/fault_table.h"

namespace carrowen::download {
namespace {

namespace fs = std::filesystem;
using fault_matrix::fault_rows;
using fault_matrix::FaultRow;
using fault_matrix::Seen;

// Runs the real download engine against a fake Drive whose content requests fail as a row of the
// fault table says, then checks what the page was told and which bytes lie on disk. Each row with
// a download part becomes two cases, which point into the table. Events reach the rig's page
// through a tape, which keeps them whole for the event record.
struct DownloadCase {
    const FaultRow* row;
    int workers;
};

void PrintTo(const DownloadCase& c, std::ostream* out) { *out << fault_matrix::row_name(*c.row, c.workers); }

std::vector<DownloadCase> download_cases() {
    std::vector<DownloadCase> cases;
    // Taken by reference because a case keeps the row's address; a copy would leave it dangling.
    // The table must outlive the tests.
    for (const FaultRow& row : fault_rows())
        if (row.download)
            for (int workers : {1, 4}) cases.push_back({&row, workers});
    return cases;
}

std::string content_of(std::size_t size, int seed) {
    std::string out(size, '\0');
    // The i / 13 term shifts the letters every 13 bytes, so the pattern repeats after 169 bytes
    // instead of 26 and misplaced pieces show up better. With seed 0, byte 13 is (91 + 1) % 26 =
    // 14, an 'o'. Seeds 0 to 25 differ from each other at every byte.
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + (i * 7 + i / 13 + static_cast<std::size_t>(seed)) % 26);
    return out;
}

class DownloadMatrix : public ::testing::TestWithParam<DownloadCase> {
protected:
    DownloadMatrix() { clock::set_time_scale(1000); }  // retry pauses and limit waits pass quickly
    ~DownloadMatrix() override { clock::set_time_scale(1); }
};

TEST_P(DownloadMatrix, TheUserSeesWhatHappened) {
    const FaultRow& row = *GetParam().row;
    const int workers = GetParam().workers;
    fault_matrix::DownloadTape tape;  // before the rig, so it outlives the engine
    testing::EngineRig rig;
    tape.forward_to(rig.page);
    rig.engine = std::make_unique<DownloadEngine>(DownloadPorts{*rig.access, tape, rig.history, rig.settings});
    const std::string folder = rig.drive.add_folder("Top");
    std::map<std::string, std::string> remote;
    for (int i = 0; i < fault_matrix::FILES; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        remote[name] = content_of(300'000 + 1000 * static_cast<std::size_t>(i), i);
        rig.drive.add_file(name, folder, remote[name]);
    }
    rig.settings.section_json = {{"concurrentDownloads", workers > 1}, {"maxConcurrentDownloads", workers}};
    // Requiring alt=media aims the fault at requests for file content, not at those for metadata.
    rig.drive.fault_every({"GET", "/drive/v3/files/.*", "alt=media"}, row.download->fault, row.download->times);
    rig.run(folder);
    rig.drive.clear_faults();
    // Comes before the checks because a failed ASSERT leaves the test, and the record would then
    // be missing.
    fault_matrix::record_events(tape.events(), workers);

    const auto [success, message] = rig.completion();
    const auto stops = rig.page.named("onTransferStopped");
    const Seen& expected = row.download->seen;
    EXPECT_EQ(success, expected.success);
    EXPECT_EQ(message, expected.message);
    ASSERT_EQ(stops.size(), expected.stopped.empty() ? 0u : 1u);
    if (!stops.empty()) {
        EXPECT_EQ(stops[0].arguments[1], expected.stopped);
    }
    // Never a wrong file: whatever is under a final name holds Drive's bytes, a ".part" file
    // kept for the next run holds the start of them, and a verified job has every file.
    std::size_t present = 0;
    for (const auto& item : fs::recursive_directory_iterator(rig.dest.path())) {
        if (!item.is_regular_file()) continue;
        std::string name = item.path().filename().string();
        const bool part = name.ends_with(".part");
        if (part) name.resize(name.size() - 5);
        // Must stop the test here: remote[name] with an unknown name would add an empty entry, and
        // remote.size() below would count it.
        ASSERT_TRUE(remote.contains(name)) << "unexpected file " << item.path();
        const std::string held = carrowen::testing::read_file(item.path());
        if (part) {
            EXPECT_TRUE(remote[name].starts_with(held)) << item.path() << " holds wrong bytes";
        } else {
            // Compared as a bool so that a mismatch does not print two texts of 300,000 bytes or
            // more.
            EXPECT_TRUE(held == remote[name]) << name << " holds wrong bytes";
            ++present;
        }
    }
    if (success && message == fault_matrix::downloaded_all()) {
        EXPECT_EQ(present, remote.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, DownloadMatrix, ::testing::ValuesIn(download_cases()),
                         [](const auto& c) { return fault_matrix::row_name(*c.param.row, c.param.workers); });

}  // namespace
}  // namespace carrowen::download
