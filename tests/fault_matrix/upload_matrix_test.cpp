// The fault table against uploads: four files through the real upload run, one worker and four.

#include <gtest/gtest.h>

#include "tests/fault_matrix/event_record.h"
#include "tests/fault_matrix/fault_table.h"
#include "tests/upload_engine/upload_run_fixture.h"

namespace carrowen::upload::run_testing {
namespace {

using fault_matrix::fault_rows;
using fault_matrix::FaultRow;
using fault_matrix::Seen;

// One run of the matrix: a fault row, a worker count and the requests the fault goes to. The row
// is a pointer into the static table of fault_rows(), which outlives every case.
struct UploadCase {
    const FaultRow* row;
    int workers;
    bool chunks;  // the fault meets the chunks only, not the opening of sessions
};

std::string case_name(const UploadCase& c) {
    return fault_matrix::row_name(*c.row, c.workers) + (c.chunks ? "_OnChunks" : "");
}

void PrintTo(const UploadCase& c, std::ostream* out) { *out << case_name(c); }

// A row gives two cases for each upload expectation it has. BackendError has both and gives four,
// Short308 has chunks alone and gives two, RangeIgnored has neither and gives none.
std::vector<UploadCase> upload_cases() {
    std::vector<UploadCase> cases;
    for (const FaultRow& row : fault_rows())
        for (int workers : {1, 4}) {
            if (row.upload) cases.push_back({&row, workers, false});
            if (row.upload_chunks) cases.push_back({&row, workers, true});
        }
    return cases;
}

class UploadMatrix : public UploadRunTest, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(UploadMatrix, TheUserSeesWhatHappened) {
    const FaultRow& row = *GetParam().row;
    const int workers = GetParam().workers;
    // Dereferencing the optional needs no check, because upload_cases() makes a case only for an
    // expectation that is present.
    const fault_matrix::Direction& direction = GetParam().chunks ? *row.upload_chunks : *row.upload;
    std::map<std::string, std::string> local;
    for (int i = 0; i < fault_matrix::FILES; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        // With i from 0 to 3 the files are 7, 1007, 2007 and 3007 bytes longer than CHUNK, so none
        // fits in one chunk and each ends in a short one.
        local[name] = md5_of(write(name, pattern_bytes(static_cast<std::size_t>(CHUNK + 1000 * i + 7), i)));
    }
    RunSettings settings;
    settings.chunk_size_override = CHUNK;
    settings.upload = {{"createFolderOnDrive", false},
                       {"concurrentUploads", workers > 1},
                       {"maxConcurrentUploads", workers}};
    make_engine(settings);
    drive_.fault_every({GetParam().chunks ? "PUT" : "", "/upload/drive/v3/files", ""}, direction.fault,
                       direction.times);
    run_job();
    drive_.clear_faults();
    fault_matrix::record_events(page_.events(), workers);

    const auto [success, message] = completion();
    const auto stops = page_.named("onTransferStopped");
    const Seen& expected = direction.seen;
    EXPECT_EQ(success, expected.success);
    EXPECT_EQ(message, expected.message);
    // However many workers meet a refusal, the page must hear of one stop, not one per worker.
    ASSERT_EQ(stops.size(), expected.stopped.empty() ? 0u : 1u);
    if (!stops.empty()) {
        EXPECT_EQ(stops[0].arguments[1], expected.stopped);
    }
    // Never a wrong success: every file counted as verified is on Drive with the local bytes.
    if (success && message == fault_matrix::uploaded_all()) {
        // Comparing whole maps of name to MD5 catches a missing or extra file as well as differing
        // bytes.
        EXPECT_EQ(drive_files(destination_), local);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, UploadMatrix, ::testing::ValuesIn(upload_cases()),
                         [](const auto& c) { return case_name(c.param); });

}  // namespace
}  // namespace carrowen::upload::run_testing
