// The record of a case's page events: the same for two runs of the same code, whatever the
// timing, and different when what the page is told differs.

#include "tests/fault_matrix/event_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "tests/support/temp_home.h"
#include "base/path_text.h"
#include "tests/support/test_env.h"

namespace carrowen::fault_matrix {
namespace {

using Events = std::vector<TapedEvent>;

// Builds lists of page events by hand and compares the records made from them: equal where two
// lists differ in timing alone, different where the page was told something else. Small helpers
// make single events, and two larger ones put them together into whole jobs with several files,
// whose parameters vary the order, the file that meets the fault or the way the other files end.
// The last test goes through the environment variable and the file system instead, and compares
// the file written with the record built in memory.
TapedEvent log_line(const std::string& text, const std::string& level = "info") {
    return {"onTransferLog", EventJson::array({"upload", text, level})};
}

// A throttled progress event: figures that go by timing, and whatever entries were queued.
TapedEvent progress(double percent, const std::string& speed, EventJson entries = EventJson::array(),
                    const std::optional<std::string>& current = std::nullopt) {
    // Each key here is one that progress_kept drops, so an event with nothing added leaves no line
    // in the record. A new key would show up as a page line unless it is added to that list too.
    EventJson data = {{"progress", percent},     {"speed", speed},          {"timeRemaining", "3 seconds"},
                      {"transferredSize", "1 KB"}, {"transferredBytes", 1000}, {"fileProgress", "0 / 2 files"},
                      {"activeFiles", EventJson::array()}, {"paused", false}};
    if (!entries.empty()) data["fileEvents"] = std::move(entries);
    // As the one key that is kept, currentFile ties the event to its file. Next to another kept
    // key, event_record would have to find the file by searching the line's text.
    if (current) data["currentFile"] = *current;
    return {"onTransferProgress", EventJson::array({"upload", data})};
}

EventJson entry(int id, const std::string& status, const std::string& name = "", std::int64_t size = 0) {
    EventJson item = {{"id", id}, {"status", status}};
    // Later entries such as "retrying" carry just an id and a status. The record then finds their
    // file through an earlier entry that had the same id and a name, so a job's first entry for a
    // file needs the name.
    if (!name.empty()) item["name"] = name;
    if (size) item["size"] = size;
    return item;
}

TapedEvent title() {
    // Title and subtitle survive and progress goes. As the text names no file, the line belongs to
    // the job itself when there are several workers.
    return {"onTransferProgress",
            EventJson::array({"upload", {{"title", "Uploading: Trip"}, {"subtitle", "2 files"}, {"progress", 0}}})};
}

TapedEvent complete(const std::string& message) {
    return {"onTransferComplete", EventJson::array({"upload", true, message})};
}

TEST(EventRecord, OneWorkerKeepsTheOrderAndLeavesTheTimingOut) {
    const Events run = {
        title(),
        log_line("Uploading: a.bin"),
        progress(0, "0 Mbps", {entry(1, "sending", "a.bin", 300)}, "a.bin"),
        progress(40.5, "0.31 Mbps", {entry(1, "retrying")}),
        log_line("Connection problem on a.bin (HTTP 503), resuming in 2s...", "warning"),
        progress(41.2, "< 0.01 Mbps", {entry(1, "sending", "a.bin", 300)}),
        log_line("Completed: a.bin in 4.1s (0.59 Mbps)", "success"),
        {"onTransferStopped", EventJson::array({"upload", "Destination folder not found",
                                                "The Drive folder (parent 1HiXgpAj31LOSOsWkh6yVXHxiz-8S17_w) is gone"})},
        complete("Uploaded 1 file(s)"),
    };
    // Nine events give seven page lines, because the two progress events without currentFile hold
    // nothing but figures and entries. Their entries still appear in the second list. "in 4.1s ("
    // turns into "in #s (", while "resuming in 2s..." stays, since the pattern wants an opening
    // bracket after the seconds.
    EXPECT_EQ(event_record(run, 1),
              "== page\n"
              "onTransferProgress {\"title\":\"Uploading: Trip\",\"subtitle\":\"2 files\"}\n"
              "onTransferLog [\"upload\",\"Uploading: a.bin\",\"info\"]\n"
              "onTransferProgress {\"currentFile\":\"a.bin\"}\n"
              "onTransferLog [\"upload\",\"Connection problem on a.bin (HTTP 503), resuming in 2s...\",\"warning\"]\n"
              "onTransferLog [\"upload\",\"Completed: a.bin in #s (# Mbps)\",\"success\"]\n"
              "onTransferStopped [\"upload\",\"Destination folder not found\",\"The Drive folder (parent <id>) is gone\"]\n"
              "onTransferComplete [\"upload\",true,\"Uploaded 1 file(s)\"]\n"
              "== file events\n"
              "{\"id\":1,\"status\":\"sending\",\"name\":\"a.bin\",\"size\":300}\n"
              "{\"id\":1,\"status\":\"retrying\"}\n"
              "{\"id\":1,\"status\":\"sending\",\"name\":\"a.bin\",\"size\":300}\n");

    // Another run: other figures, the entries carried by other progress events, another time.
    const Events again = {
        title(),
        log_line("Uploading: a.bin"),
        progress(0, "0 Mbps", {entry(1, "sending", "a.bin", 300)}, "a.bin"),
        log_line("Connection problem on a.bin (HTTP 503), resuming in 2s...", "warning"),
        progress(12, "1.2 Mbps", {entry(1, "retrying"), entry(1, "sending", "a.bin", 300)}),
        progress(99, "13 Mbps"),
        log_line("Completed: a.bin in 12.0s (< 0.01 Mbps)", "success"),
        {"onTransferStopped", EventJson::array({"upload", "Destination folder not found",
                                                "The Drive folder (parent 1zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz) is gone"})},
        complete("Uploaded 1 file(s)"),
    };
    // Here "retrying" arrives after the warning and shares an event with "sending"; in the first
    // run it came before the warning, on its own. Both give the same record because entries are
    // listed apart from the page lines.
    EXPECT_EQ(event_record(again, 1), event_record(run, 1));
}

TEST(EventRecord, OneWorkerTellsAnotherRetryDelayOrStatusApart) {
    const Events run = {log_line("Connection problem on a.bin (HTTP 503), resuming in 2s...", "warning"),
                        progress(1, "1 Mbps", {entry(1, "verified")})};
    // A retry delay is the code's own decision, not timing, so 4s in place of 2s has to change the
    // record.
    const Events later_retry = {log_line("Connection problem on a.bin (HTTP 503), resuming in 4s...", "warning"),
                                progress(1, "1 Mbps", {entry(1, "verified")})};
    const Events unverified = {log_line("Connection problem on a.bin (HTTP 503), resuming in 2s...", "warning"),
                               progress(1, "1 Mbps", {entry(1, "done")})};
    EXPECT_NE(event_record(later_retry, 1), event_record(run, 1));
    EXPECT_NE(event_record(unverified, 1), event_record(run, 1));
}

// Two files through two workers; `retried` names the one whose first request met the fault.
Events two_workers(const std::string& retried, bool a_first) {
    const std::string a = "a.bin", b = "b.bin";
    // Ids follow the order in which files start, so a_first swaps them. The record for several
    // workers removes ids once they have served to find the file.
    const int a_id = a_first ? 1 : 2, b_id = a_first ? 2 : 1;
    const int r_id = retried == a ? a_id : b_id;
    Events out = {title()};
    const auto start = [&](const std::string& name, int id, std::int64_t size) {
        out.push_back(log_line("Uploading: " + name));
        out.push_back(progress(0, "0 Mbps", {entry(id, "sending", name, size)}, name));
    };
    if (a_first) {
        start(a, a_id, 300);
        start(b, b_id, 301);
    } else {
        start(b, b_id, 301);
        start(a, a_id, 300);
    }
    // The byte count differs by file, 299000 or 298000. Having four digits or more, it becomes
    // "#", so the retried file's block reads the same whichever file it was.
    out.push_back(log_line("Connection problem on " + retried + " (closed with 29" + (retried == a ? "9000" : "8000") +
                               " bytes remaining), resuming in 2s...",
                           "warning"));
    out.push_back(progress(10, "2 Mbps", {entry(r_id, "retrying"), entry(r_id, "sending", retried, retried == a ? 300 : 301)}));
    // Files finish in the opposite order to their start, so the events of the two files interleave
    // and the record has to sort them into blocks.
    for (const auto& [name, id] : a_first ? std::vector<std::pair<std::string, int>>{{b, b_id}, {a, a_id}}
                                          : std::vector<std::pair<std::string, int>>{{a, a_id}, {b, b_id}}) {
        out.push_back(log_line("Completed: " + name + " in 3.0s (1.1 Mbps)", "success"));
        out.push_back(progress(50, "1 Mbps", {entry(id, "verifying"), entry(id, "verified")}));
    }
    out.push_back(complete("Uploaded 2 file(s)"));
    return out;
}

TEST(EventRecord, FourWorkersDoNotDependOnTheOrderBetweenFilesNorOnWhichMetTheFault) {
    const std::string record = event_record(two_workers("a.bin", true), 4);
    EXPECT_EQ(event_record(two_workers("b.bin", false), 4), record);
    EXPECT_EQ(event_record(two_workers("b.bin", true), 4), record);
    EXPECT_NE(record.find("== files\na.bin 300\nb.bin 301\n"), std::string::npos) << record;
    EXPECT_NE(record.find("Connection problem on <file> (closed with # bytes remaining), resuming in 2s..."),
              std::string::npos)
        << record;
}

TEST(EventRecord, FourWorkersTellTwoRetriedFilesFromOne) {
    Events both = two_workers("a.bin", true);
    // end() - 1 puts the line before the completion event, and is worked out anew for each insert
    // because inserting invalidates iterators. Id 2 belongs to b.bin, as a.bin started first.
    both.insert(both.end() - 1, log_line("Connection problem on b.bin (HTTP 503), resuming in 2s...", "warning"));
    both.insert(both.end() - 1, progress(70, "1 Mbps", {entry(2, "retrying")}));
    EXPECT_NE(event_record(both, 4), event_record(two_workers("a.bin", true), 4));
}

// A refused job stopped by its first file while `others` more had begun; `on_stop` is how
// each of those ended.
Events stopped_job(int others, const std::string& on_stop) {
    Events out = {title()};
    // The loop includes `others`, so there are others + 1 files: with 3, f0.bin to f3.bin with ids
    // 1 to 4 and sizes 300 to 303. The first one, id 1, is the file that fails.
    for (int i = 0; i <= others; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        out.push_back(log_line("Uploading: " + name));
        out.push_back(progress(0, "0 Mbps", {entry(i + 1, "sending", name, 300 + i)}, name));
    }
    out.push_back(log_line("Google Drive storage full: upload stopped", "error"));
    out.push_back(progress(0, "0 Mbps", {entry(1, "failed")}));
    for (int i = 1; i <= others; ++i) out.push_back(progress(0, "0 Mbps", {entry(i + 1, on_stop)}));
    out.push_back({"onTransferStopped", EventJson::array({"upload", "Google Drive storage full", "No space left."})});
    out.push_back({"onTransferComplete", EventJson::array({"upload", false, "Google Drive storage full - stopped"})});
    return out;
}

TEST(EventRecord, FourWorkersStoppedJobDoesNotDependOnWhatTheOtherWorkersHadBegun) {
    // With names and sizes replaced and both ends written as "failed|stopped", all four blocks are
    // alike and shrink to one, and the list of files is left out. Two or three files therefore
    // give this same record.
    const std::string record = event_record(stopped_job(3, "failed"), 4);
    EXPECT_EQ(event_record(stopped_job(1, "failed"), 4), record);
    EXPECT_EQ(event_record(stopped_job(2, "stopped"), 4), record);
    EXPECT_NE(record.find("onTransferStopped [\"upload\",\"Google Drive storage full\",\"No space left.\"]"),
              std::string::npos)
        << record;
    // Without the stop the files and their ends are the code's own.
    Events unstopped = stopped_job(1, "failed");
    // end() - 2 is the onTransferStopped event, just before the completion. Without it the record
    // lists the files and keeps equal blocks, so two files and four no longer match.
    unstopped.erase(unstopped.end() - 2);
    Events more = stopped_job(3, "failed");
    more.erase(more.end() - 2);
    EXPECT_NE(event_record(more, 4), event_record(unstopped, 4));
}

TEST(EventRecord, WritesTheCaseFileOnlyWhenAsked) {
    carrowen::testing::TempDir dir;
    const Events run = {log_line("Uploading: a.bin"), complete("Uploaded 1 file(s)")};
    // The name comes from the running test's suite and name, so renaming this test means changing
    // it here too. The "records" folder does not exist yet; record_events has to create it.
    const auto file = dir.path() / "records" / "EventRecord.WritesTheCaseFileOnlyWhenAsked.events";

    {
        const carrowen::testing::ScopedEnv none("CARROWEN_EVENT_RECORD_DIR", std::nullopt);
        record_events(run, 1);
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    {
        const carrowen::testing::ScopedEnv asked("CARROWEN_EVENT_RECORD_DIR", carrowen::path_text(dir.path() / "records"));
        record_events(run, 1);
    }
    ASSERT_TRUE(std::filesystem::exists(file));
    // The stream is a temporary that closes before record_events returns, so the whole text can be
    // read here.
    EXPECT_EQ(carrowen::testing::read_file(file), event_record(run, 1));
}

}  // namespace
}  // namespace carrowen::fault_matrix
