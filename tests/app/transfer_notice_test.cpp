// Which transfer events become a desktop notification, and what its one line says.

#include "app/shell/transfer_notice.h"

#include <gtest/gtest.h>

namespace carrowen::app {
namespace {

// Feeds page events to the notice logic and compares the lines it would show on the desktop. An
// event is a name plus the JSON arguments the page would get, and lines_for sends a list of them
// through one notice object, collecting the text of each notice that comes back. Order matters
// within a list, because a fatal stop is remembered and silences the failed completion that
// follows it for the same direction.
struct Event {
    std::string name;
    std::vector<Json> args;
};

// Runs the events in order with the window behind and notifications on; the lines shown.
std::vector<std::string> lines_for(const std::vector<Event>& events) {
    // A new object for each list, so a stop remembered in one case cannot silence a completion in
    // the next.
    TransferNotices notices;
    std::vector<std::string> lines;
    for (const auto& event : events) {
        // The two flags are "window in front" and "notifications on"; false and true is the one
        // combination that lets a notice through.
        const auto notice = notices.on_page_event(event.name, event.args, false, true);
        if (notice) {
            EXPECT_EQ(notice->title, "Carrowen");
            lines.push_back(notice->text);
        }
    }
    return lines;
}

Event complete(const char* direction, bool success, const char* message) {
    return {"onTransferComplete", {direction, success, message}};
}

TEST(TransferNotices, CompletionFatalStopAndDriveLimitEachGiveOneLine) {
    struct Case {
        const char* label;
        std::vector<Event> events;
        std::vector<std::string> lines;
    };
    // Each row holds the events and the exact lines expected, an empty list meaning silence. The
    // drive limit row passes 5400 seconds, which is shown as 5400 / 3600 = 1.5 hours. In the last
    // row a direction that is not text becomes the neutral "Transfer", and "yes" is not a boolean,
    // so the completion counts as not successful.
    const std::vector<Case> cases = {
        {"upload completed", {complete("upload", true, "Uploaded 12 file(s), all verified with Google Drive")},
         {"Upload done: Uploaded 12 file(s), all verified with Google Drive"}},
        {"download completed", {complete("download", true, "Downloaded 3 file(s)")}, {"Download done: Downloaded 3 file(s)"}},
        {"fatal stop told once, not again by its failed completion",
         {{"onTransferStopped", {"download", "Not enough disk space", "The disk holding /x is full."}},
          complete("download", false, "Not enough disk space - stopped after 1 file(s)")},
         {"Download stopped: Not enough disk space"}},
        {"a stop of one direction leaves the other's failure alone",
         {{"onTransferStopped", {"download", "Not enough disk space", ""}},
          complete("upload", false, "Error: the job broke")},
         {"Download stopped: Not enough disk space", "Upload ended: Error: the job broke"}},
        {"the person's cancel is not news", {complete("upload", false, "Upload cancelled")}, {}},
        {"drive limit wait", {{"onDriveUploadLimit", {"Daily upload limit reached", "Drive allows 750 GB a day.", 5400}}},
         {"Upload waiting for Google Drive: Daily upload limit reached, resumes in about 1.5 hours"}},
        {"progress and log lines are not", {{"onTransferProgress", {"upload", Json::object()}},
                                            {"onTransferLog", {"upload", "x", "info"}},
                                            {"onDriveUploadResumed", {}}}, {}},
        {"a message over several lines shows as one",
         {{"onTransferStopped", {"upload", "Drive refused\nthe file", ""}}}, {"Upload stopped: Drive refused the file"}},
        {"arguments of the wrong kind give no crash", {{"onTransferComplete", {7, "yes", nullptr}}, {"onTransferStopped", {}}},
         {"Transfer ended", "Transfer stopped"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(lines_for(c.events), c.lines);
    }
}

TEST(TransferNotices, NoneWhileTheWindowIsInFrontOrWhenTurnedOff) {
    const Event done = complete("upload", true, "Uploaded 1 file(s)");
    // One object serves all the calls below, since the last two depend on what it remembers.
    TransferNotices notices;
    EXPECT_FALSE(notices.on_page_event(done.name, done.args, true, true));
    EXPECT_FALSE(notices.on_page_event(done.name, done.args, false, false));
    // The same event now gives a notice, so the two suppressed calls before it did not mark it as
    // already told.
    EXPECT_TRUE(notices.on_page_event(done.name, done.args, false, true));

    // A fatal stop seen while in front still keeps its failed completion quiet once the
    // window went behind.
    EXPECT_FALSE(notices.on_page_event("onTransferStopped", {"upload", "Drive is full", ""}, true, true));
    EXPECT_FALSE(notices.on_page_event("onTransferComplete", {"upload", false, "Drive is full - stopped"}, false, true));
}

TEST(TransferNotices, ALongLineIsCutOnAWholeCharacter) {
    const std::string name(300, 'a');
    // The text is far over the limit: 13 bytes of "Upload done: ", 9 of "Uploaded ", 2 for é and
    // 300 letters make 324 bytes.
    const auto notice = TransferNotices().on_page_event(
        "onTransferComplete", {"upload", true, "Uploaded \xC3\xA9" + name}, false, true);
    ASSERT_TRUE(notice);
    EXPECT_LE(notice->text.size(), 204u);
    // The ellipsis takes three bytes in UTF-8, hence the substring of the last three.
    EXPECT_EQ(notice->text.substr(notice->text.size() - 3), "…");
    EXPECT_TRUE(Json(notice->text).dump().size() > 0);  // valid UTF-8
}

}  // namespace
}  // namespace carrowen::app
