// What a download survives, against the fake Drive's fault scripts: bodies broken off
// mid-range, a server that ignores Range, copies that do not match Drive's MD5, a refused
// token, names that are dangerous on disk, and the odd shapes a Drive folder can take.

#include <gtest/gtest.h>

#include <set>

#include "base/thread_group.h"
#include "download_engine/download_plan.h"
#include "download_engine/part_owner.h"
#include "base/path_text.h"
#include "tests/download_engine/engine_harness.h"
#include "tests/fakes/outage_kinds.h"

namespace carrowen::download {
namespace {

namespace fs = std::filesystem;
using fakes::DriveFault;
using testing::EngineRig;

const fakes::RequestMatch MEDIA{"GET", "/drive/v3/files/.*", "alt=media"};

std::string pattern(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
    return out;
}

class ScaledTime {
public:
    ScaledTime() { clock::set_time_scale(1000); }
    ~ScaledTime() { clock::set_time_scale(1); }
};

std::vector<std::string> media_ranges(const fakes::FakeDrive& drive) {
    std::vector<std::string> out;
    for (const auto& request : drive.requests())
        if (request.method == "GET" && request.value("alt") == "media" && request.header("Range"))
            out.push_back(*request.header("Range"));
    return out;
}

std::pair<std::int64_t, std::int64_t> done_and_moved(EngineRig& rig) {
    const core::JobSnapshot state = rig.engine->snapshot();
    return {state.bytes_done, state.bytes_moved};
}

// Every file under `root`, relative, as UTF-8 with '/' between the names.
std::set<std::string> files_under(const fs::path& root) {
    std::set<std::string> out;
    for (const auto& item : fs::recursive_directory_iterator(root))
        if (item.is_regular_file()) out.insert(carrowen::testing::relative_text(item.path(), root));
    return out;
}

// A body that breaks after bringing bytes is progress: however often it breaks, the file
// goes on from the byte written. Only breaks that bring nothing count toward giving it up.
TEST(Resilience, BrokenBodiesContinueFromTheByteWrittenAndSixEmptyOnesInARowGiveTheFileUp) {
    const ScaledTime fast;
    const std::string content = pattern(1000);
    struct Case {
        const char* label;
        int broken;               // bodies cut in a row
        std::uint64_t cut_after;  // bytes each cut body brings
        bool finished;
    };
    for (const Case& c : {Case{"one break", 1, 50, true}, Case{"five breaks", 5, 50, true},
                          Case{"six breaks that bring bytes", 6, 50, true},
                          Case{"six breaks before any byte", 6, 0, false}}) {
        SCOPED_TRACE(c.label);
        EngineRig rig;
        const auto id = rig.drive.add_file("a.bin", "root", content);
        rig.drive.fault_every(MEDIA, DriveFault::broken_response(c.cut_after), c.broken);
        rig.run(id);
        const auto ranges = media_ranges(rig.drive);
        // Each request starts where the bytes on disk end, never at the range's start again.
        std::uint64_t expected_start = 0;
        for (std::size_t i = 0; i < ranges.size() && i < static_cast<std::size_t>(c.broken); ++i) {
            EXPECT_EQ(ranges[i], "bytes=" + std::to_string(expected_start) + "-999") << i;
            expected_start += c.cut_after;
        }
        const fs::path final_path = rig.dest.path() / "a.bin", part = rig.dest.path() / "a.bin.part";
        if (c.finished) {
            EXPECT_EQ(rig.completion(), std::make_pair(true, std::string("Downloaded 1 file(s), all verified with Google Drive")));
            EXPECT_EQ(carrowen::testing::read_file(final_path), content);
            EXPECT_EQ(done_and_moved(rig), std::make_pair(std::int64_t{1000}, std::int64_t{1000}));
        } else {
            EXPECT_EQ(ranges.size(), 6u);
            EXPECT_EQ(rig.completion(), std::make_pair(false, std::string("Downloaded 0 file(s), 1 failed")));
            EXPECT_FALSE(fs::exists(final_path));
            ASSERT_TRUE(fs::exists(part));  // kept for the next run
        }
    }
}

TEST(Resilience, RangeIgnoredRestartsInTheSamePartFileWithTheCountersRight) {
    const std::string content = pattern(1000);
    EngineRig rig;
    const auto id = rig.drive.add_file("a.bin", "root", content);
    carrowen::testing::write_file(rig.dest.path() / "a.bin.part", content.substr(0, 400));
    rig.drive.fault_every(MEDIA, DriveFault::range_ignored(), 1);
    rig.run(id);
    EXPECT_EQ(media_ranges(rig.drive), std::vector<std::string>{"bytes=400-999"});
    EXPECT_EQ(files_under(rig.dest.path()), std::set<std::string>{"a.bin"});
    EXPECT_EQ(carrowen::testing::read_file(rig.dest.path() / "a.bin"), content);
    // The 400 resumed bytes were taken back when the server sent everything again.
    EXPECT_EQ(done_and_moved(rig), std::make_pair(std::int64_t{1000}, std::int64_t{1000}));
    EXPECT_EQ(rig.history.records().at(0).size, 1000);
    EXPECT_EQ(rig.completion(), std::make_pair(true, std::string("Downloaded 1 file(s), all verified with Google Drive")));
}

TEST(Resilience, ACopyUnlikeDrivesIsFetchedOnceMoreAndASecondMismatchFailsIt) {
    const std::string content = pattern(1000);
    struct Case {
        int corrupt;  // bodies sent damaged, in a row
        bool finished;
    };
    for (const Case& c : {Case{1, true}, Case{2, false}}) {
        SCOPED_TRACE(c.corrupt);
        EngineRig rig;
        const auto id = rig.drive.add_file("a.bin", "root", content);
        rig.drive.fault_every(MEDIA, DriveFault::corrupt_body_sent(), c.corrupt);
        rig.run(id);
        EXPECT_TRUE(rig.page.has_line("warning|a.bin didn't match the copy on Google Drive - downloading it again"));
        EXPECT_EQ(media_ranges(rig.drive), (std::vector<std::string>{"bytes=0-999", "bytes=0-999"}));  // both from zero
        const fs::path final_path = rig.dest.path() / "a.bin";
        if (c.finished) {
            EXPECT_EQ(carrowen::testing::read_file(final_path), content);
            EXPECT_EQ(rig.completion(), std::make_pair(true, std::string("Downloaded 1 file(s), all verified with Google Drive")));
        } else {
            EXPECT_FALSE(fs::exists(final_path));
            EXPECT_EQ(files_under(rig.dest.path()), std::set<std::string>{});
            EXPECT_EQ(rig.completion(), std::make_pair(false, std::string("Downloaded 0 file(s), 1 failed")));
            EXPECT_EQ(rig.history.records().at(0).verified, 0);
        }
    }
}

TEST(Resilience, ARefusedTokenIsRenewedOnceAndTheRequestSentAgain) {
    const ScaledTime fast;
    const std::string content = pattern(1000);
    struct Case {
        const char* label;
        int refusals;     // 401 answers in a row
        bool renewable;   // the account could renew its token
        bool finished;
        std::size_t requests;
    };
    for (const Case& c : {Case{"renewed", 1, true, true, 2}, Case{"cannot renew", 1, false, false, 1},
                          Case{"refused again", -1, true, false, 2}}) {
        SCOPED_TRACE(c.label);
        EngineRig rig;
        rig.access->renewable = c.renewable;
        const auto folder = rig.drive.add_folder("Top");
        rig.drive.add_file("a.bin", folder, content);
        rig.drive.fault_every(MEDIA, DriveFault::invalid_credentials(), c.refusals);
        rig.run(folder);
        EXPECT_EQ(rig.access->renewed_tokens, std::vector<std::string>{testing::TOKEN});
        EXPECT_EQ(media_ranges(rig.drive).size(), c.requests);
        EXPECT_EQ(fs::exists(rig.dest.path() / "Top" / "a.bin"), c.finished);
        EXPECT_EQ(rig.completion().first, c.finished);
    }

    // An export refused for its token is sent again after the renewal.
    EngineRig rig;
    const auto doc = rig.drive.add_workspace_file("Report", "root", "application/vnd.google-apps.document");
    rig.drive.fault_every({"GET", "/drive/v3/files/.*/export", ""}, DriveFault::invalid_credentials(), 1);
    rig.run(doc);
    EXPECT_EQ(rig.access->renewed_tokens.size(), 1u);
    EXPECT_TRUE(fs::exists(rig.dest.path() / "Report.docx"));
}

TEST(Resilience, DangerousNamesStayInTheChosenFolderAndNeverOverwriteEachOther) {
    EngineRig rig;
    const auto top = rig.drive.add_folder("..");
    const std::pair<const char*, const char*> names[] = {
        {"..", "1"},       {"a/b", "2"},       {"a_b", "3"},      {"CON", "4"},         {"notes. ", "5"},
        {"notes", "6"},    {"bell\x07", "7"},  {"bell_", "8"},    {"Case.txt", "9"},    {"case.txt", "10"},
        {"../../up", "11"}, {"/abs", "12"},
    };
    for (const auto& [name, content] : names) rig.drive.add_file(name, top, content);
    const auto evil = rig.drive.add_folder("../..", top);
    rig.drive.add_file("inside", evil, "13");

    rig.run(top);
    EXPECT_EQ(rig.completion().first, true) << rig.completion().second;
    // Everything landed under the destination, in a folder of its own, each with its own content.
    const auto found = files_under(rig.dest.path());
    EXPECT_EQ(found.size(), std::size(names) + 1);
    std::set<std::string> contents;
    for (const auto& path : found) {
        EXPECT_TRUE(path.starts_with("_/")) << path;
        for (const auto& segment : path_from_text(path)) EXPECT_TRUE(segment != ".." && segment != ".") << path;
        contents.insert(carrowen::testing::read_file(rig.dest.path() / path_from_text(path)));
    }
    EXPECT_EQ(contents.size(), std::size(names) + 1);  // no file replaced another
    // Names that differ only in case get numbers, as many disks would take them for one.
    EXPECT_EQ(carrowen::testing::read_file(rig.dest.path() / "_" / "Case.txt"), "9");
    EXPECT_EQ(carrowen::testing::read_file(rig.dest.path() / "_" / "case (1).txt"), "10");
}

TEST(Resilience, OddShapesOfAFolder) {
    EngineRig rig;
    auto& drive = rig.drive;
    const auto top = drive.add_folder("Top");
    drive.add_file("twin.txt", top, "first");
    drive.add_file("twin.txt", top, "second");
    drive.add_folder("Empty", top);
    drive.add_file("zero.bin", top, "");  // needs no request; Drive's checksum of nothing verifies it
    drive.add_workspace_file("Poll", top, "application/vnd.google-apps.form");
    const auto sub = drive.add_folder("Sub", top);
    drive.add_shortcut("loop", sub, top);  // leads back up: not walked again
    drive.add_file("deep.txt", sub, "deep");

    rig.run(top);
    EXPECT_EQ(files_under(rig.dest.path() / "Top"),
              (std::set<std::string>{"twin.txt", "twin (1).txt", "zero.bin", "Sub/deep.txt"}));
    EXPECT_EQ(carrowen::testing::read_file(rig.dest.path() / "Top" / "twin (1).txt"), "second");
    EXPECT_EQ(fs::file_size(rig.dest.path() / "Top" / "zero.bin"), 0u);
    EXPECT_TRUE(fs::is_directory(rig.dest.path() / "Top" / "Empty"));
    EXPECT_TRUE(rig.page.has_line("warning|Skipped 1 Google Workspace file(s) that can't be exported"));
    EXPECT_EQ(rig.completion(),
              std::make_pair(true, std::string("Downloaded 4 file(s), all verified with Google Drive, 1 skipped")));
}

TEST(Resilience, AFolderOfThousandsIsReadAcrossPages) {
    EngineRig rig;
    const auto top = rig.drive.add_folder("Many");
    for (int i = 0; i < 2500; ++i) rig.drive.add_file("f" + std::to_string(i) + ".txt", top, "x");
    auto& client = rig.access->drive();
    const Plan plan = build_plan(client, get_meta(client, top), rig.dest.path(), DownloadSettings{}, false);
    std::set<std::string> paths;
    for (const auto& entry : plan.entries) paths.insert(path_text(entry.path.filename()));
    EXPECT_EQ(paths.size(), 2500u);
    int lists = 0;
    for (const auto& request : rig.drive.requests()) lists += request.method == "GET" && request.path == "/drive/v3/files";
    EXPECT_EQ(lists, 3);
}

TEST(Resilience, AFolderOfThousandsDownloadsWhole) {
    EngineRig rig;
    rig.settings.section_json = {{"concurrentDownloads", true}, {"maxConcurrentDownloads", 4}};
    const auto top = rig.drive.add_folder("Many");
    for (int i = 0; i < 2500; ++i) rig.drive.add_file("f" + std::to_string(i) + ".txt", top, std::to_string(i));
    rig.run(top);
    EXPECT_EQ(rig.completion(), std::make_pair(true, std::string("Downloaded 2500 file(s), all verified with Google Drive")));
    const auto found = files_under(rig.dest.path() / "Many");
    EXPECT_EQ(found.size(), 2500u);
    EXPECT_EQ(carrowen::testing::read_file(rig.dest.path() / "Many" / "f2499.txt"), "2499");
}

// Nothing fetched because nothing could be: the end must not claim the files are already there.
TEST(Resilience, FilesThatCannotBeFetchedAreNotCalledAlreadyDownloaded) {
    {
        EngineRig rig;
        const auto top = rig.drive.add_folder("Forms");
        rig.drive.add_workspace_file("Poll", top, "application/vnd.google-apps.form");
        rig.drive.add_workspace_file("Quiz", top, "application/vnd.google-apps.form");
        rig.run(top);
        EXPECT_EQ(rig.completion(),
                  std::make_pair(false, std::string("Nothing could be downloaded: 2 Google Workspace file(s) can't be exported")));
    }
    {
        EngineRig rig;
        const auto top = rig.drive.add_folder("Top");
        rig.drive.add_file("a", top, "abc");
        rig.drive.add_workspace_file("Poll", top, "application/vnd.google-apps.form");
        const auto hidden = rig.drive.add_file("secret", "root", "s");
        rig.drive.add_shortcut("to secret", top, hidden);
        rig.drive.set_hidden(hidden, true);
        fs::create_directories(rig.dest.path() / "Top");
        carrowen::testing::write_file(rig.dest.path() / "Top" / "a", "abc");
        rig.run(top);
        EXPECT_EQ(rig.completion(),
                  std::make_pair(true, std::string("Everything else is already downloaded; 1 Google Workspace file(s) "
                                                   "can't be exported, 1 shortcut(s) lead to files out of reach")));
    }
}

// The computer slept in the middle of a job anyway (the lid closed): every connection
// dropped, the clock jumped a night ahead, and the network came back 40 seconds after
// waking (a slow Wi-Fi reconnect). The download carries on by itself and ends verified.
// A file's retries cover about a minute of outage after waking (2+4+8+16+32 s, the wait
// cut short by waking counting as one); the outage stays well inside it, so that a busy
// machine cannot make the test depend on a few milliseconds.
TEST(Resilience, AfterANightAsleepTheDownloadCarriesOnAndEndsVerified) {
    // Retry waits of seconds pass in tens of milliseconds: slow enough that the night
    // below begins before the job's first retry.
    clock::set_time_scale(50);
    EngineRig rig;
    const auto top = rig.drive.add_folder("Top");
    const std::string content = pattern(1000);
    for (const char* name : {"a", "b", "c"}) rig.drive.add_file(name, top, content);
    // The computer falls asleep while the second file is on its way.
    rig.drive.fault_nth(MEDIA, 2, DriveFault::broken_response(300));

    ThreadGroup night;
    night.start("night", [&rig](std::stop_token stop) {
        while (!stop.stop_requested() && media_ranges(rig.drive).size() < 2) clock::sleep_for(0.2, stop);
        if (stop.stop_requested()) return;  // the job ended without it
        rig.drive.fault_every({"", ".*", ""}, DriveFault::broken_request(0), -1);
        clock::jump_time(8 * 3600.0);
        clock::sleep_for(40.0, stop);
        rig.drive.clear_faults();
    });
    rig.run(top);
    night.request_stop();  // a night that has not begun does not wait for the job
    night.join();
    clock::set_time_scale(1);

    EXPECT_EQ(rig.completion(), std::make_pair(true, std::string("Downloaded 3 file(s), all verified with Google Drive")));
    for (const char* name : {"a", "b", "c"})
        EXPECT_EQ(carrowen::testing::read_file(rig.dest.path() / "Top" / name), content) << name;
}

// One passing trouble among the scan's requests ends nothing and sets nothing aside: the
// request is made again and the folder arrives whole.
TEST(Resilience, APassingTroubleDuringTheScanIsTriedAgain) {
    const ScaledTime fast;
    const fakes::RequestMatch listing{"GET", "/drive/v3/files", ""};
    struct Case {
        const char* name;
        fakes::RequestMatch match;
        DriveFault fault;
    };
    const std::vector<Case> cases = {
        {"503 to a listing", listing, DriveFault::backend_error()},
        {"connection cut in a listing", listing, DriveFault::broken_response(0)},
        {"503 to a shortcut's target", {"GET", "/drive/v3/files/.+", "fields"}, DriveFault::backend_error()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        const auto top = rig.drive.add_folder("Top");
        rig.drive.add_file("here.txt", top, "in the folder");
        const auto elsewhere = rig.drive.add_file("there.txt", "root", "behind a shortcut");
        rig.drive.add_shortcut("there.txt", top, elsewhere);
        // The second files.get is the shortcut's target; the first resolves the folder itself.
        rig.drive.fault_nth(c.match, c.match.query.empty() ? 1 : 2, c.fault);
        rig.run(top);
        EXPECT_EQ(rig.completion(), std::make_pair(true, std::string("Downloaded 2 file(s), all verified with Google Drive")));
        EXPECT_EQ(carrowen::testing::read_file(rig.dest.path() / "Top" / "there.txt"), "behind a shortcut");
    }
}

// A folder that cannot be made here (a file of that name is in the way) fails the files
// under it, each on its own; the rest of the folder arrives.
TEST(Resilience, AFolderThatCannotBeMadeFailsOnlyTheFilesUnderIt) {
    EngineRig rig;
    const auto top = rig.drive.add_folder("Top");
    rig.drive.add_file("here.txt", top, "in the folder");
    const auto sub = rig.drive.add_folder("Sub", top);
    rig.drive.add_file("inside.txt", sub, "under the folder");
    fs::create_directories(rig.dest.path() / "Top");
    carrowen::testing::write_file(rig.dest.path() / "Top" / "Sub", "a file where the folder would go");
    rig.run(top);
    EXPECT_EQ(rig.completion(),
              std::make_pair(true, std::string("Downloaded 1 file(s), all verified with Google Drive, 1 failed")));
    EXPECT_EQ(carrowen::testing::read_file(rig.dest.path() / "Top" / "here.txt"), "in the folder");
    EXPECT_TRUE(rig.page.has_line("error|Failed: inside.txt"));
    EXPECT_TRUE(rig.page.named("onTransferStopped").empty());
}

// A folder of small files costs one request per file once the scan has listed it: the
// listing already gave every name, size and checksum, so nothing more is asked per file.
TEST(Resilience, SmallFilesCostOneRequestEachAfterTheScan) {
    testing::EngineRig rig;
    const auto top = rig.drive.add_folder("Top");
    for (int i = 0; i < 6; ++i) rig.drive.add_file("f" + std::to_string(i) + ".txt", top, pattern(3'000 + i));
    rig.run(top);
    EXPECT_EQ(rig.completion(), std::make_pair(true, std::string("Downloaded 6 file(s), all verified with Google Drive")));
    std::vector<std::string> after_scan;
    bool listed = false;
    for (const auto& request : rig.drive.requests()) {
        if (request.value("alt") == "media") listed = true;
        if (listed) after_scan.push_back(request.method + " " + request.value("alt"));
    }
    EXPECT_EQ(after_scan, std::vector<std::string>(6, "GET media"));
}

// Drive out of reach for minutes in the middle of a folder, in the ways it shows: no
// answer at all, nothing but 503 from every request, or an expired token that cannot be
// renewed. The whole job waits once, the page is told once each way, and every file
// arrives whole without a failed one.
TEST(Resilience, AnOutageIsWaitedOutByTheWholeJobAndEveryFileArrives) {
    for (const fakes::OutageKind& c : fakes::outage_kinds()) {
        SCOPED_TRACE(c.label);
        const ScaledTime fast;
        testing::EngineRig rig;
        const auto top = rig.drive.add_folder("Top");
        std::map<std::string, std::string> remote;
        // More files than workers: some start only once the outage has begun.
        for (int i = 0; i < 12; ++i) {
            const std::string name = "f" + std::to_string(i) + ".bin";
            remote[name] = pattern(200'000 + 1000 * static_cast<std::size_t>(i));
            rig.drive.add_file(name, top, remote[name]);
        }
        rig.settings.section_json = {{"concurrentDownloads", true}, {"maxConcurrentDownloads", 8}};
        std::mutex lock;
        double outage_until = 0;
        int media = 0;
        const auto in_outage = [&] {
            std::lock_guard guard(lock);
            return clock::now() < outage_until;
        };
        rig.drive.set_fault_hook([&](const fakes::RecordedRequest& request) -> std::optional<fakes::DriveFault> {
            std::lock_guard guard(lock);
            if (request.value("alt") == "media" && ++media == 3 && c.answer) outage_until = clock::now() + 300;  // five minutes
            if (clock::now() < outage_until) return c.answer;
            return std::nullopt;
        });
        if (c.token_unreachable)
            rig.access->token = [&] {
                {
                    // The first renewal once the bytes flow finds the network gone.
                    std::lock_guard guard(lock);
                    if (media > 0 && outage_until == 0) outage_until = clock::now() + 300;
                }
                if (in_outage()) throw core::http::TransportError("Could not resolve host: oauth2.googleapis.com", 6);
                return std::string(testing::TOKEN);
            };
        rig.run(top);
        rig.drive.set_fault_hook(nullptr);

        EXPECT_EQ(rig.completion(), std::make_pair(true, std::string("Downloaded 12 file(s), all verified with Google Drive")));
        for (const auto& [name, content] : remote)
            EXPECT_EQ(carrowen::testing::read_file(rig.dest.path() / "Top" / name), content) << name;
        EXPECT_EQ(rig.page.named("onNetworkResumed").size(), 1u);
        ASSERT_FALSE(rig.page.named("onNetworkWait").empty());
        EXPECT_EQ(rig.page.named("onNetworkWait").front().arguments, Json::array({"download", 2}));
        EXPECT_TRUE(rig.page.has_line("info|Connection to Google Drive is back - continuing..."));
        for (const auto& line : rig.page.log_lines()) EXPECT_FALSE(line.starts_with("error|")) << line;
    }
}

// With a patience set, a network that stays gone stops the job with a true account, and
// the part keeps its bytes: the next start goes on from them.
TEST(Resilience, ANetworkGoneLongerThanThePatienceStopsTheJobAndKeepsThePart) {
    const ScaledTime fast;
    testing::EngineRig rig;
    const std::string content = pattern(200'000);
    const auto id = rig.drive.add_file("big.bin", "root", content);
    rig.settings.patience = 600;
    std::atomic<bool> gone = false;
    rig.drive.set_fault_hook([&](const fakes::RecordedRequest& request) -> std::optional<fakes::DriveFault> {
        if (gone) return DriveFault::broken_response(0);
        if (request.value("alt") != "media") return std::nullopt;
        gone = true;
        return DriveFault::broken_response(50'000);
    });
    rig.run(id);

    const auto stopped = rig.page.named("onTransferStopped");
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped.front().arguments,
              Json::array({"download", "No connection to Google Drive",
                           "Waited 10.0 minutes for the network. Every file keeps what it has: start the download "
                           "again to go on."}));
    EXPECT_EQ(rig.completion().first, false);
    ASSERT_EQ(rig.history.records().size(), 1u);
    EXPECT_EQ(rig.history.records().front().status, "failed");
    EXPECT_EQ(fs::file_size(part_path(rig.dest.path() / "big.bin")), 50'000u);
    EXPECT_EQ(rig.page.named("onNetworkResumed").size(), 1u);

    rig.drive.set_fault_hook(nullptr);
    const std::size_t ranges_before = media_ranges(rig.drive).size();
    rig.run(id, true);
    const auto ends = rig.page.named("onTransferComplete");
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends.back().arguments,
              Json::array({"download", true, "Downloaded 1 file(s), all verified with Google Drive"}));
    EXPECT_EQ(carrowen::testing::read_file(rig.dest.path() / "big.bin"), content);
    const auto ranges = media_ranges(rig.drive);
    ASSERT_GT(ranges.size(), ranges_before);
    EXPECT_EQ(ranges[ranges_before], "bytes=50000-199999");
}

}  // namespace
}  // namespace carrowen::download
