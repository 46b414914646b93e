// Fetching one file: ranges into ".part", resume, the server that ignores Range, retries,
// Drive's refusals, the checksum mismatch, and Workspace exports.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "download_engine/fatal_errors.h"
#include "download_engine/part_owner.h"
#include "download_engine/range_size.h"
#include "tests/download_engine/engine_harness.h"
#include "tests/fakes/content_digest.h"

namespace carrowen::download {
namespace {

namespace fs = std::filesystem;
using fakes::DriveFault;
using testing::EngineRig;

// Runs a single item through the download engine against a fake Drive and checks three things: the
// bytes on disk, the Range headers the fake received, and the log and completion lines the page
// got. Most tests add a file, optionally plant a ".part" file or a fault, call run, then compare.
// Content is generated here rather than constant, so a piece written at the wrong offset shows up
// as a mismatch. The two plain tests at the top check range sizing and disk error texts without an
// engine.
std::string pattern(std::size_t size) {
    std::string out(size, '\0');
    // The i / 13 term shifts the sequence, so it doesn't simply repeat every 26 bytes: index 0
    // gives 'a', while index 26 gives (182 + 2) % 26 = 2, which is 'c'.
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
    return out;
}

// Waits of the retry loops pass quickly; restored after each test.
class ScaledTime {
public:
    // The scale belongs to the clock and not to this object, so it affects whatever reads that
    // clock while the object lives. Holding it in an object matters because a failed ASSERT
    // returns early from the test, and the destructor still puts normal time back for the tests
    // that follow.
    ScaledTime() { clock::set_time_scale(1000); }
    // Goes back to 1 and not to the scale that was set before, so two of these objects must not be
    // nested.
    ~ScaledTime() { clock::set_time_scale(1); }
};

// GoogleTest builds a new fixture object for each test, so the requests, page events and
// destination folder seen through rig_ belong to one test alone. Tests that loop over several
// cases make a local EngineRig per case for the same reason.
class Fetching : public ::testing::Test {
protected:
    // Returns the Range headers in the order the fake Drive received the requests. A GET without a
    // Range header, or one for an export, is left out, so the length of the list counts content
    // requests, retries included.
    std::vector<std::string> media_ranges() const {
        std::vector<std::string> out;
        for (const auto& request : rig_.drive.requests())
            if (request.method == "GET" && request.path.starts_with("/drive/v3/files/") && request.path.find("/export") == std::string::npos &&
                request.header("Range"))
                out.push_back(*request.header("Range"));
        return out;
    }
    fs::path at(const std::string& name) const { return rig_.dest.path() / name; }
    // Progress through the file: bytes taken over from a partial file count here, and bytes
    // fetched a second time don't count twice.
    std::int64_t bytes_done() {
        return rig_.engine->snapshot().bytes_done;
    }
    // Bytes that arrived in this run, without those already in the partial file. Resuming a 1000
    // byte file at 100 gives 900 here and 1000 in bytes_done.
    std::int64_t bytes_moved() {
        return rig_.engine->snapshot().bytes_moved;
    }

    EngineRig rig_;
    // The end of an HTTP byte range is inclusive, so the whole of these 1000 bytes is requested as
    // "bytes=0-999".
    const std::string content_ = pattern(1000);
};

// Each limit is inclusive: exactly 500 MiB still gets 256 MiB ranges and one byte more gets 512
// MiB, and the same holds at 1 GiB and 10 GiB. A 1 byte file gets the smallest step too, so the
// small files in the other tests fit into one range.
TEST(RangeSize, ByFileSize) {
    constexpr std::int64_t MiB = 1'048'576, GiB = 1024 * MiB;
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {1, 256 * MiB},           {300 * MiB, 256 * MiB}, {500 * MiB, 256 * MiB}, {500 * MiB + 1, 512 * MiB},
        {GiB, 512 * MiB},         {GiB + 1, GiB},         {10 * GiB, GiB},        {10 * GiB + 1, 2 * GiB},
        {20 * GiB, 2 * GiB},
    };
    for (const auto& [size, range] : cases) EXPECT_EQ(range_size(size), range) << size;
}

// An error with a reason ends the whole job, while one without a reason concerns only the file at
// hand. The folder passed in is repeated in the message, so the user learns which place to free or
// change.
TEST(FatalErrors, DiskFullAndNoPermissionStopTheJob) {
    const auto full = fatal_reason(std::make_error_code(std::errc::no_space_on_device), "/data");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->title, "Not enough disk space");
    EXPECT_EQ(full->message,
              "The drive holding /data is full. Free up space, then start the download again. Finished files are kept "
              "and partly downloaded ones continue where they stopped.");
    // Three different system codes lead to the same title and advice, since the user can do the
    // same about each of them.
    for (auto code : {std::errc::permission_denied, std::errc::operation_not_permitted, std::errc::read_only_file_system}) {
        const auto denied = fatal_reason(std::make_error_code(code), "/data");
        ASSERT_TRUE(denied);
        EXPECT_EQ(denied->title, "Can't save to this folder");
        EXPECT_EQ(denied->message,
                  "Carrowen isn't allowed to write to /data. Choose another folder, or check its permissions.");
    }
    // The empty result is the ordinary case: an existing file is no ground to stop the other
    // downloads.
    EXPECT_FALSE(fatal_reason(std::make_error_code(std::errc::file_exists), "/data"));
}

TEST_F(Fetching, ResumesFromThePartFileAndVerifiesTheWhole) {
    const auto id = rig_.drive.add_file("a.bin", "root", content_);
    // There is no owner record beside this partial file. It is still taken up because verification
    // is on, and the checksum over the complete file then decides.
    carrowen::testing::write_file(at("a.bin.part"), content_.substr(0, 100));
    rig_.run(id);
    EXPECT_EQ(rig_.completion(), std::make_pair(true, std::string("Downloaded 1 file(s), all verified with Google Drive")));
    EXPECT_EQ(carrowen::testing::read_file(at("a.bin")), content_);
    EXPECT_FALSE(fs::exists(at("a.bin.part")));
    // One request for the missing 900 bytes only; a restart would show as "bytes=0-999".
    EXPECT_EQ(media_ranges(), std::vector<std::string>{"bytes=100-999"});
    EXPECT_TRUE(rig_.page.has_line("info|Resuming a.bin from 100 B"));
    EXPECT_EQ(bytes_done(), 1000);
    EXPECT_EQ(bytes_moved(), 900);  // resumed bytes are never speed
}

// A partial file is taken up only while it is known to hold the start of this Drive file as
// it is now; without verification nothing else would catch a part of other bytes.
TEST_F(Fetching, APartFileIsTakenUpOnlyWhileItIsOfThisDriveFile) {
    struct Case {
        const char* name;
        bool verify;
        std::optional<std::string> owner_id;   // recorded owner, none: no record
        std::optional<std::string> owner_md5;  // recorded MD5 (this file's when unset)
        bool resumed;
    };
    // The first three rows have a record, and it must match in both ID and MD5 to allow a resume.
    // The last two have none, and there the verify setting decides: with it on, a wrong start is
    // found afterwards, and with it off the file begins again from zero.
    const std::vector<Case> cases = {
        {"recorded as this file", false, "self", std::nullopt, true},
        {"recorded as another file of that name", false, "1OtherFileIdAbcdef", std::nullopt, false},
        {"recorded as an earlier version", false, "self", std::string(32, '0'), false},
        {"no record, nothing checks", false, std::nullopt, std::nullopt, false},
        {"no record, the checksum judges", true, std::nullopt, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A rig of its own keeps the requests and the finished a.bin of one case out of the next.
        EngineRig rig;
        rig.settings.verify = c.verify;
        const auto id = rig.drive.add_file("a.bin", "root", content_);
        const fs::path part = rig.dest.path() / "a.bin.part";
        // The bytes are wrong on purpose, even in the rows that resume: the decision rests on the
        // record and the settings, not on a look into the partial file.
        carrowen::testing::write_file(part, std::string(100, 'z'));  // not this file's bytes
        if (c.owner_id) {
            PlanEntry owner;
            // "self" stands for the ID the fake Drive has just handed out, which the table can't
            // know beforehand.
            owner.id = *c.owner_id == "self" ? id : *c.owner_id;
            owner.size = static_cast<std::int64_t>(content_.size());
            owner.md5 = c.owner_md5.value_or(fakes::md5_hex(content_));
            ASSERT_TRUE(record_owner(part, owner));
        }
        rig.run(id);
        std::vector<std::string> ranges;
        // A content request without a Range header is kept as an empty string, so it fails the
        // comparison below instead of slipping by unseen.
        for (const auto& request : rig.drive.requests())
            if (request.value("alt") == "media") ranges.push_back(request.header("Range").value_or(""));
        ASSERT_FALSE(ranges.empty());
        // Only the first request is compared. In the last row the checksum rejects the 'z' bytes
        // and a second request for the whole file follows.
        EXPECT_EQ(ranges.front(), c.resumed ? "bytes=100-999" : "bytes=0-999");
        // The resumed rows are left out because the first one, with verification off, finishes
        // with 100 'z' bytes at its start.
        if (!c.resumed) {
            EXPECT_EQ(carrowen::testing::read_file(rig.dest.path() / "a.bin"), content_);
        }
        EXPECT_FALSE(fs::exists(owner_path(part))) << "the record goes with the part";
    }
}

// A Drive folder may hold "movie.bin" beside "movie.bin.part": the one's partial file
// never lands on the other, and both arrive.
TEST_F(Fetching, AFileNamedLikeAnotherOnesPartFileGetsANameOfItsOwn) {
    const auto top = rig_.drive.add_folder("Top");
    rig_.drive.add_file("movie.bin", top, content_);
    rig_.drive.add_file("movie.bin.part", top, "a file of its own");
    rig_.run(top);
    EXPECT_EQ(rig_.completion(), std::make_pair(true, std::string("Downloaded 2 file(s), all verified with Google Drive")));
    EXPECT_EQ(carrowen::testing::read_file(at("Top/movie.bin")), content_);
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(at("Top"))) names.insert(item.path().filename().string());
    // Two names mean that both files arrived and that no partial file or owner record stayed
    // behind. Only "movie.bin" is checked by name; what the other one is called is left open.
    EXPECT_EQ(names.size(), 2u);
    EXPECT_TRUE(names.contains("movie.bin"));
}

TEST_F(Fetching, APartFileAsLongAsTheFileStartsOver) {
    const auto id = rig_.drive.add_file("a.bin", "root", content_);
    // With 1200 bytes on disk for a 1000 byte file there is nothing left to ask for: a resume
    // would need the impossible range "bytes=1200-999".
    carrowen::testing::write_file(at("a.bin.part"), std::string(1200, 'z'));
    rig_.run(id);
    EXPECT_EQ(carrowen::testing::read_file(at("a.bin")), content_);
    EXPECT_EQ(media_ranges(), std::vector<std::string>{"bytes=0-999"});
}

TEST_F(Fetching, AWrongPartFileIsCaughtByTheChecksumAndFetchedOnceMore) {
    const auto id = rig_.drive.add_file("a.bin", "root", content_);
    carrowen::testing::write_file(at("a.bin.part"), std::string(100, 'z'));
    rig_.run(id);
    EXPECT_TRUE(rig_.page.has_line("warning|a.bin didn't match the copy on Google Drive - downloading it again"));
    // The first pass trusts the 100 planted bytes and asks for the rest. After the mismatch the
    // second pass starts at zero, because the checksum can't tell which bytes were wrong.
    EXPECT_EQ(media_ranges(), (std::vector<std::string>{"bytes=100-999", "bytes=0-999"}));
    EXPECT_EQ(carrowen::testing::read_file(at("a.bin")), content_);
    EXPECT_EQ(rig_.completion(), std::make_pair(true, std::string("Downloaded 1 file(s), all verified with Google Drive")));
    // 900 and then 1000 bytes came in, yet the count must not end at 1900 or the progress would
    // pass the file's size.
    EXPECT_EQ(bytes_done(), 1000);  // the file counts once
    // The file's events: sending, sending again, verifying twice, verified.
    std::vector<std::string> statuses;
    // Not every progress event carries file events, so the key is looked up before it is read.
    for (const auto& event : rig_.page.named("onTransferProgress"))
        if (event.arguments[1].contains("fileEvents"))
            for (const auto& file : event.arguments[1]["fileEvents"]) statuses.push_back(file["status"]);
    EXPECT_EQ(statuses, (std::vector<std::string>{"sending", "verifying", "sending", "verifying", "verified"}));
}

TEST_F(Fetching, AServerThatIgnoresRangeRestartsTheFileFromZero) {
    const auto id = rig_.drive.add_file("a.bin", "root", content_);
    carrowen::testing::write_file(at("a.bin.part"), content_.substr(0, 100));
    // The fault holds for one request. The reply then starts at byte 0 although byte 100 was asked
    // for, and appending it to the partial file would give 1100 bytes with the start doubled.
    rig_.drive.fault_every({"GET", "/drive/v3/files/.*", "alt=media"}, DriveFault::range_ignored(), 1);
    rig_.run(id);
    EXPECT_EQ(carrowen::testing::read_file(at("a.bin")), content_);
    EXPECT_EQ(bytes_done(), 1000);
    EXPECT_EQ(rig_.completion().first, true);
}

TEST_F(Fetching, ABrokenRangeContinuesFromTheByteReached) {
    const ScaledTime fast;
    const auto id = rig_.drive.add_file("a.bin", "root", content_);
    rig_.drive.fault_every({"GET", "/drive/v3/files/.*", "alt=media"}, DriveFault::broken_response(300), 1);
    rig_.run(id);
    EXPECT_EQ(carrowen::testing::read_file(at("a.bin")), content_);
    const auto ranges = media_ranges();
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0], "bytes=0-999");
    // How much of the broken reply reached the file isn't fixed, so any start except zero passes.
    // A start of zero would mean that the bytes already received were thrown away.
    EXPECT_TRUE(std::regex_match(ranges[1], std::regex("bytes=[1-9][0-9]*-999"))) << ranges[1];
    EXPECT_EQ(rig_.completion().first, true);
}

TEST_F(Fetching, GivesUpAfterFiveRetriesAndKeepsThePartFile) {
    const ScaledTime fast;
    const auto id = rig_.drive.add_file("a.bin", "root", content_);
    // Without a count the fault applies to each content request, so no retry gets through.
    rig_.drive.fault_every({"GET", "/drive/v3/files/.*", "alt=media"}, DriveFault::backend_error());
    rig_.run(id);
    // The wait doubles from 2 to 32 seconds, 62 in total, which is why the test runs on scaled
    // time.
    for (int wait : {2, 4, 8, 16, 32})
        EXPECT_TRUE(rig_.page.has_line("warning|Connection problem on a.bin (HTTP 503), retrying in " +
                                       std::to_string(wait) + "s..."))
            << wait;
    EXPECT_TRUE(rig_.page.has_line("error|Giving up on a.bin after 5 retries (HTTP 503)"));
    // The first attempt and five retries make six requests.
    EXPECT_EQ(media_ranges().size(), 6u);
    EXPECT_EQ(rig_.completion(), std::make_pair(false, std::string("Downloaded 0 file(s), 1 failed")));
    EXPECT_FALSE(fs::exists(at("a.bin")));
}

TEST_F(Fetching, DriveRefusalsFailTheFileAtOnceWithTheirReason) {
    // The first two refusals are put into words the user can act on. A reason the engine has no
    // words for is shown by its status alone, as in "HTTP 400".
    const std::pair<DriveFault, std::string> cases[] = {
        {DriveFault::download_quota_exceeded(), "Google has paused downloads of this file for 24 hours (too many downloads)"},
        {DriveFault::cannot_download(), "The owner has turned off downloading for this file"},
        {DriveFault::error(400, "badRequest", "Bad"), "HTTP 400"},
    };
    int n = 0;
    for (const auto& [fault, reason] : cases) {
        EngineRig rig;
        const std::string name = "f" + std::to_string(++n) + ".bin";
        const auto id = rig.drive.add_file(name, "root", content_);
        rig.drive.fault_every({"GET", "/drive/v3/files/.*", "alt=media"}, fault);
        rig.run(id);
        EXPECT_TRUE(rig.page.has_line("warning|" + name + ": " + reason)) << reason;
        EXPECT_TRUE(rig.page.has_line("error|Failed: " + name));
        EXPECT_EQ(rig.completion(), std::make_pair(false, std::string("Downloaded 0 file(s), 1 failed")));
        EXPECT_FALSE(fs::exists(rig.dest.path() / name));
    }
}

// Under a limit the whole file arrives no faster than the limit in the clock's time, and the
// progress records say which limit holds. Scaled by 20 only: the transfer itself then
// takes a fraction of the limited time, so a limit that did not hold shows.
TEST_F(Fetching, ABandwidthLimitHoldsTheDownloadToItsRate) {
    clock::set_time_scale(20);
    const std::string content = pattern(600'000);
    const auto id = rig_.drive.add_file("limited.bin", "root", content);
    rig_.settings.rule = {1, core::LimitDays::Always, 8, 18};  // 125000 bytes a second
    const double start = clock::now();
    rig_.run(id);
    // Taken before the scale goes back to 1, so that both readings come from the same scaled
    // clock. At 125,000 bytes a second the 600,000 bytes need 4.8 seconds, less what the first
    // burst lets through. Only a lower bound is checked, since a busy machine may take longer.
    const double took = clock::now() - start;
    clock::set_time_scale(1);
    EXPECT_EQ(rig_.completion(), std::make_pair(true, std::string("Downloaded 1 file(s), all verified with Google Drive")));
    EXPECT_EQ(carrowen::testing::read_file(at("limited.bin")), content);
    // Only the first burst passes at once.
    EXPECT_GE(took, (600'000 - core::LIMIT_MIN_BURST) / 125'000);
    // One event naming the limit is enough; events without the field read as an empty string.
    bool shown = false;
    for (const auto& event : rig_.page.named("onTransferProgress"))
        shown = shown || event.arguments[1].value("bandwidthLimit", "") == "Limited to 1 Mbps";
    EXPECT_TRUE(shown);
}

TEST_F(Fetching, AnEmptyFileNeedsNoRequest) {
    const auto id = rig_.drive.add_file("e.txt", "root", "");
    rig_.run(id);
    EXPECT_TRUE(fs::exists(at("e.txt")));
    EXPECT_EQ(fs::file_size(at("e.txt")), 0u);
    // A range needs at least one byte, so no valid one exists for an empty file; it is created
    // locally instead.
    EXPECT_TRUE(media_ranges().empty());
    // The elapsed time in the middle of the line varies, so only its start and end are compared.
    // The line ends in "(exported)" although this is no Workspace file.
    bool exported_word = false;
    for (const auto& line : rig_.page.log_lines())
        exported_word |= line.starts_with("success|Completed: e.txt in ") && line.ends_with("s (exported)");
    EXPECT_TRUE(exported_word);
}

TEST_F(Fetching, ExportsWorkspaceDocuments) {
    const ScaledTime fast;
    auto& drive = rig_.drive;
    const auto folder = drive.add_folder("Docs");
    drive.add_workspace_file("Report", folder, "application/vnd.google-apps.document");
    const auto big = drive.add_workspace_file("Huge", folder, "application/vnd.google-apps.spreadsheet");
    // 11 MiB is 11,534,336 bytes, just over the export limit named in the warning.
    drive.set_export_size(big, 11 * 1024 * 1024);
    const auto busy = drive.add_workspace_file("Busy", folder, "application/vnd.google-apps.presentation");
    // The path holds this document's ID, so the other two exports are untouched by the fault.
    drive.fault_every({"GET", "/drive/v3/files/" + busy + "/export", ""}, DriveFault::backend_error());
    rig_.run(folder);
    EXPECT_GT(fs::file_size(at("Docs/Report.docx")), 0u);
    EXPECT_FALSE(fs::exists(at("Docs/Report.docx.part")));
    EXPECT_TRUE(rig_.page.has_line("warning|Huge is too large for Google to export (10 MB limit)"));
    EXPECT_TRUE(rig_.page.has_line("warning|Could not export Busy (HTTP 503)"));
    int busy_tries = 0;
    for (const auto& request : drive.requests()) busy_tries += request.path == "/drive/v3/files/" + busy + "/export";
    // Exports are tried three times in total, fewer than the six attempts a file's content gets.
    EXPECT_EQ(busy_tries, 3);
    EXPECT_FALSE(fs::exists(at("Docs/Huge.xlsx")));
    // One document arrived, so this job counts as successful despite two failures; the earlier
    // tests where nothing arrived expect false.
    EXPECT_EQ(rig_.completion(), std::make_pair(true, std::string("Downloaded 1 file(s), 2 failed")));
}

}  // namespace
}  // namespace carrowen::download
