// The picker's bridge operations against the fake Google: the guard's records and log
// lines, the argument defaults, and the recent-locations list.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/bridge/operations.h"
#include "app_logger/scrubbing.h"
#include "base/named_thread.h"
#include "core/auth/client_config.h"
#include "core/auth/credential.h"
#include "tests/core/auth/auth_fixture.h"

namespace carrowen::app::test {
namespace {

using app_logger::Level;
using core::auth::test::AuthFixture;

// Given twice in sign_in(), to the saved record and to the credential built from it, so that both
// name the same scopes.
const std::vector<std::string> BOTH = {core::auth::SCOPES[0], core::auth::SCOPES[1]};

// Each test starts signed out; one that is to reach Drive calls sign_in() before its first
// operation.
class DriveOps : public AuthFixture {
protected:
    // The operations take no account argument. They find the credential that is set here for the
    // whole process, so this has to come before the calls that use it.
    void sign_in() {
        core::auth::set_creds(std::make_shared<core::auth::Credential>(
            core::auth::credential_from_authorized_user(saved_record(BOTH, 3600), BOTH)));
    }
    // Arguments go by position, so a test that wants a later one passes null for those before it.
    // The default empty array is a call without arguments.
    static Json call(std::string_view name, const Json& args = Json::array()) { return call_operation(name, args); }
    // Requests that reached Drive's API (about.get of the sign-in aside).
    size_t drive_requests() const {
        // rfind with position 0 can match only at the very start, so this is a prefix test: each
        // path beginning with /drive/v3/about is left out of the count.
        size_t n = 0;
        for (const auto& r : drive_.requests())
            if (r.path.rfind("/drive/v3/about", 0) != 0) ++n;
        return n;
    }

    // Captures what is logged under "drive" while the fixture lives. gtest builds a new fixture
    // for each test, so no test sees the lines of another.
    carrowen::testing::ScopedCapture drive_log_{app_logger::get_logger("drive")};
};

TEST_F(DriveOps, SignedOutDriveCallsAskForAnAccount) {
    // drive_resolve answers with "ok" and the other Drive operations with "success". The guard's
    // record carries both, so the page can read it whichever operation it called.
    const Json needs_auth = {
        {"success", false}, {"ok", false}, {"error", "Connect your Google account first"}, {"needsAuth", true}};
    struct Case {
        const char* operation;
        Json args;
    };
    const Case cases[] = {
        {"drive_list", Json::array({"folder"})},
        {"drive_list", Json::array({"drives"})},
        {"drive_resolve", Json::array({"https://drive.google.com/drive/folders/1AbCdEfGhIjKlMnOp"})},
        {"drive_get_path", Json::array({"1AbCdEfGhIjKlMnOp"})},
        {"drive_create_folder", Json::array({nullptr, "New"})},
        // Also calls that would send nothing: the page learns first that it must sign in.
        {"drive_resolve", Json::array({"  "})},
        {"drive_list", Json::array({"trash"})},
        {"drive_create_folder", Json::array({nullptr, " "})},
    };
    for (const auto& c : cases) EXPECT_EQ(call(c.operation, c.args).dump(), needs_auth.dump()) << c.args.dump();
    EXPECT_EQ(drive_requests(), 0u);
    // Being signed out is an ordinary answer, not a Drive failure, so no warning is written for
    // it.
    EXPECT_TRUE(drive_log_->lines().empty());
}

TEST_F(DriveOps, ListUsesTheDefaultsOfItsOptionalArguments) {
    sign_in();
    const auto work = drive_.add_folder("Work");
    drive_.add_file("a.txt", "root", "a");
    // Apostrophe and backslash both need escaping inside the quoted text of a Drive query. The
    // last case below searches for text that holds the two.
    drive_.add_file("Ann's \\ list.txt", work, "l");
    struct Case {
        Json args;
        const char* names;
    };
    // The fourth position says whether files are listed beside the folders and the fifth is the
    // search text. Left out or null, the folder falls back to My Drive's root and the files are
    // included, which is why the first two cases agree; only an explicit false drops a.txt.
    const Case cases[] = {
        {Json::array({"folder"}), "Work|a.txt|"},
        {Json::array({"folder", nullptr, nullptr, nullptr, nullptr}), "Work|a.txt|"},
        {Json::array({"folder", nullptr, nullptr, false}), "Work|"},
        {Json::array({"folder", work}), "Ann's \\ list.txt|"},
        {Json::array({"search", nullptr, nullptr, true, "Ann's \\"}), "Ann's \\ list.txt|"},
    };
    for (const auto& c : cases) {
        const Json result = call("drive_list", c.args);
        // A failure record has no "items", and reading a missing key of a const Json is undefined,
        // so the test has to stop here instead of going on to the loop.
        ASSERT_EQ(result["success"], true) << c.args.dump() << " " << result.dump();
        std::string names;
        for (const auto& item : result["items"]) names += item["name"].get<std::string>() + "|";
        EXPECT_EQ(names, c.names) << c.args.dump();
    }
}

TEST_F(DriveOps, DriveFailureIsAWarningOnTheDriveLogAndAnErrorRecord) {
    sign_in();
    // The fault is used up by the one request that the list call sends next.
    drive_.fail_next(fakes::DriveFault{.status = 500, .reason = "backendError", .message = "Backend Error"});
    const Json result = call("drive_list", Json::array({"folder", "1AbCdEfGhIjKl", nullptr, true, nullptr}));
    EXPECT_EQ(result.dump(), (Json{{"success", false}, {"ok", false}, {"error", "HTTP 500: Backend Error"}}).dump());
    const auto lines = drive_log_->lines();
    // Must stop the test on a mismatch, since the checks below index the first line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, Level::Warning);
    EXPECT_EQ(lines[0].logger, "Carrowen.drive");
    // Text arguments are logged by length alone: "folder" becomes text[6] and the 13-character id
    // text[13]. Null and true tell nothing about the user and are written as they are.
    EXPECT_EQ(lines[0].message,
              "Drive call drive_list(text[6], text[13], null, true, null) failed: DriveHttpError: HTTP 500: Backend "
              "Error");
    EXPECT_TRUE(lines[0].has_error);  // written with the error's trace
}

// The log entries as written (scrubbed, with the error's trace).
class EntryRecorder : public app_logger::Handler {
public:
    // Keeps the finished entry and not the Record, because the trace is part of the entry and
    // could quote a user's value just as the message could.
    void emit(const app_logger::Record&, const std::string& entry) override {
        std::lock_guard guard(lock_);
        entries_ += entry + "\n";
    }
    // Returns a copy made under the lock, so the caller's text stays as it is even if more lines
    // are logged later.
    std::string entries() const {
        std::lock_guard guard(lock_);
        return entries_;
    }

private:
    // Mutable so that the const entries() can take it too.
    mutable std::mutex lock_;
    std::string entries_;
};

// Drive's error texts quote ids and names; the page gets them, the log only labels.
TEST_F(DriveOps, FailureLinesKeepTheUsersValuesOutOfTheLog) {
    sign_in();
    const auto recorder = std::make_shared<EntryRecorder>();
    // Attached to the logger asked for without a name, not to "drive", so that the check covers
    // the log as a whole.
    app_logger::get_logger().add_handler(recorder);
    // A shared drive's id is too short for the log's own Drive-id pattern.
    const std::string gone = "0ATeamGone9PVAx";
    // Ordinary words, which no pattern for ids would recognise. They stay out of the log only if
    // the failed call's own values are masked.
    const std::string search = "quarterly forecast";
    // No fault is needed here: the fake has no such parent and answers 404 by itself, quoting the
    // id.
    const Json created = call("drive_create_folder", Json::array({gone, "Budget Plans"}));
    drive_.fail_next(fakes::DriveFault{.status = 500, .reason = "backendError",
                                       .message = "Query name contains '" + search + "' failed"});
    const Json found = call("drive_list", Json::array({"search", nullptr, nullptr, true, search}));
    drive_.fail_next(fakes::DriveFault{.status = 500, .reason = "backendError", .message = "Backend Error"},
                     1, "/drive/v3/files");
    // A failed call whose parent is the alias "root". If the alias were masked like the other
    // argument values, later lines would lose that word, which the last check of this test rules
    // out.
    const Json in_root = call("drive_create_folder", Json::array({"root", "Root Plans"}));
    // Detached before the checks, because a failing ASSERT returns from the test at once and would
    // leave the recorder on a logger that outlives it.
    app_logger::get_logger().remove_handler(recorder);

    EXPECT_EQ(created["error"], "HTTP 404: File not found: " + gone + ".");  // the page still reads it whole
    EXPECT_EQ(found["error"], "HTTP 500: Query name contains '" + search + "' failed");
    EXPECT_EQ(in_root["ok"], false);
    const std::string log = recorder->entries();
    // These two searches come before the checks for absent values, which would also pass on an
    // empty log. The lengths are those of the 15-character id and of "Budget Plans", 12.
    ASSERT_NE(log.find("Drive call drive_create_folder(text[15], text[12]) failed: DriveHttpError: HTTP 404"),
              std::string::npos)
        << log;
    ASSERT_NE(log.find("Drive call drive_list("), std::string::npos) << log;
    for (const std::string& value : {gone, search}) EXPECT_EQ(log.find(value), std::string::npos) << value << "\n" << log;
    // My Drive's alias is no user data: other lines keep their "root".
    EXPECT_EQ(app_logger::mask("the root of it"), "the root of it");
}

TEST_F(DriveOps, UnreadableAnswerIsAnErrorRecordToo) {
    sign_in();
    const auto folder = drive_.add_folder("Work");
    // A 200 whose body is a web page instead of Drive's JSON.
    drive_.set_fault_hook([](const fakes::RecordedRequest& r) -> std::optional<fakes::DriveFault> {
        // No value means no fault, so requests outside the files path are answered as usual.
        // Unlike fail_next, the hook stays in place and serves all four operations, however many
        // requests each one sends.
        if (r.path.rfind("/drive/v3/files", 0) != 0) return std::nullopt;
        return fakes::DriveFault{.status = 200, .html = true};
    });
    for (const auto& [operation, args] : std::vector<std::pair<std::string, Json>>{
             {"drive_list", Json::array({"starred"})},
             {"drive_resolve", Json::array({folder})},
             {"drive_get_path", Json::array({folder})},
             {"drive_create_folder", Json::array({folder, "New"})}}) {
        SCOPED_TRACE(operation);
        // Each round expects exactly one line and reads the first, so the line of the round before
        // must be gone.
        drive_log_->clear();
        const Json result = call(operation, args);
        EXPECT_EQ(result["success"], false);
        EXPECT_EQ(result["ok"], false);
        // Only the start of the text is fixed; whatever detail follows it is left open.
        EXPECT_EQ(result["error"].get<std::string>().rfind("Drive sent an unreadable answer", 0), 0u) << result.dump();
        ASSERT_EQ(drive_log_->lines().size(), 1u);
        EXPECT_EQ(drive_log_->lines()[0].message.rfind("Drive call " + operation + "(", 0), 0u);
        // The status was 200, so the failure is named DriveResponseError and not DriveHttpError,
        // which stands for an error status.
        EXPECT_NE(drive_log_->lines()[0].message.find(" failed: DriveResponseError: Drive sent an unreadable answer"),
                  std::string::npos);
    }
}

TEST_F(DriveOps, ResolvePathAndFolderAnswersPassThroughTheGuard) {
    sign_in();
    const auto work = drive_.add_folder("Work");
    const std::string root_name = drive_.file(drive_.root_id())->at("name");
    // The bytes E2 80 BA are the UTF-8 form of U+203A, the angle mark between the steps of a path.
    const std::string sep = " \xE2\x80\xBA ";

    const Json resolved = call("drive_resolve", Json::array({"https://drive.google.com/drive/folders/" + work}));
    EXPECT_EQ(resolved["ok"], true);
    EXPECT_EQ(resolved["id"], work);
    EXPECT_EQ(resolved["path"], root_name + sep + "Work");
    // Whole records are compared: a refusal by the operation itself has no "success" key, which
    // tells it from the guard's record. A null link counts as an empty one.
    EXPECT_EQ(call("drive_resolve", Json::array({nullptr})), (Json{{"ok", false}, {"error", "Empty link"}}));
    // A bare id is accepted in place of a link. Drive not finding it is a normal answer here,
    // while a missing parent in drive_create_folder is a logged failure.
    EXPECT_EQ(call("drive_resolve", Json::array({"1NoSuchFileAnywhere0"})),
              (Json{{"ok", false}, {"id", "1NoSuchFileAnywhere0"},
                    {"error", "Not found, or this account doesn't have access"}}));

    // The steps run from the root down to the folder asked for, and their names joined by the
    // separator give the path.
    EXPECT_EQ(call("drive_get_path", Json::array({work})),
              (Json{{"success", true},
                    {"path", root_name + sep + "Work"},
                    {"steps", Json::array({{{"id", drive_.root_id()}, {"name", root_name}, {"kind", "myDrive"}},
                                           {{"id", work}, {"name", "Work"}, {"kind", "folder"}}})}}));

    EXPECT_EQ(call("drive_create_folder", Json::array({work, "   "})),
              (Json{{"success", false}, {"error", "Folder name is required"}}));
    EXPECT_EQ(call("drive_create_folder", Json::array({work, nullptr})),
              (Json{{"success", false}, {"error", "Folder name is required"}}));
    // A null parent means My Drive. The new folder's parent is then the root's real id, not the
    // alias.
    const Json created = call("drive_create_folder", Json::array({nullptr, "Reports"}));
    ASSERT_EQ(created["success"], true);
    EXPECT_EQ(drive_.file(created["item"]["id"])->at("parents"), Json::array({drive_.root_id()}));

    EXPECT_TRUE(drive_log_->lines().empty());  // none of these is a failure
}

// Bridge calls come on several threads at once, each with its own Drive client: every
// thread gets the answers to its own questions.
TEST_F(DriveOps, CallsOnSeveralThreadsAtOnceGetTheirOwnAnswers) {
    sign_in();
    const std::string sep = " \xE2\x80\xBA ";
    const std::string root_name = drive_.file(drive_.root_id())->at("name");
    std::vector<std::string> folders;
    for (int i = 0; i < 4; ++i) {
        // Folder and file carry the number of their thread, so an answer that went to the wrong
        // caller differs in its names.
        folders.push_back(drive_.add_folder("Folder " + std::to_string(i)));
        drive_.add_file("file-" + std::to_string(i) + ".txt", folders.back(), "x");
    }
    // The threads only collect problems, under this lock; the main thread does the checking after
    // they have ended.
    std::mutex lock;
    std::vector<std::string> problems;
    {
        // The end of this block destroys the jthreads, which joins them. After that, problems can
        // be read without the lock, and all that the threads hold by reference has outlived them.
        std::vector<std::jthread> callers;
        for (int i = 0; i < 4; ++i) {
            // i is captured by value because the loop changes it while the threads are already
            // running.
            callers.push_back(start_named_thread("bridge-" + std::to_string(i), [&, i](std::stop_token) {
                const std::string folder = folders[static_cast<std::size_t>(i)];
                for (int round = 0; round < 5; ++round) {
                    const Json listed = call("drive_list", Json::array({"folder", folder}));
                    const Json path = call("drive_get_path", Json::array({folder}));
                    const Json resolved = call("drive_resolve", Json::array({folder}));
                    const std::string name = "Folder " + std::to_string(i);
                    // The order counts: "items" is read only once success is true, and its first
                    // element only once there is exactly one.
                    const bool right = listed["success"] == true && listed["items"].size() == 1 &&
                                       listed["items"][0]["name"] == "file-" + std::to_string(i) + ".txt" &&
                                       path["path"] == root_name + sep + name && resolved["name"] == name;
                    if (!right) {
                        std::lock_guard guard(lock);
                        problems.push_back(listed.dump() + " " + path.dump() + " " + resolved.dump());
                    }
                }
            }));
        }
    }
    // The message after << is evaluated only when the check fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_TRUE(drive_log_->lines().empty());
}

TEST_F(DriveOps, WrongArgumentKindsFailTheCall) {
    // Signed in first, so that the sign-in answer cannot stand in for the argument error.
    sign_in();
    EXPECT_THROW(call("drive_list", Json::array({5})), BridgeError);
    EXPECT_THROW(call("drive_list", Json::array({"folder", nullptr, nullptr, "yes"})), BridgeError);
    // Null is an error here, while drive_resolve reads it as an empty link: the id of
    // drive_get_path has no default. The call below fails for leaving out the required first
    // argument.
    EXPECT_THROW(call("drive_get_path", Json::array({nullptr})), BridgeError);
    EXPECT_THROW(call("drive_list", Json::array()), BridgeError);
    // The arguments are checked before anything is sent.
    EXPECT_EQ(drive_requests(), 0u);
}

TEST_F(DriveOps, RecentLocationsNeedNoAccount) {
    EXPECT_EQ(call("get_recent_drive_locations"), Json::array());
    // The "mimeType" given here is missing from the expected entry: only id, name, type and path
    // are kept.
    const Json item = {{"id", "1AbCdEfGhIjKl"}, {"name", "Work"}, {"type", "folder"}, {"mimeType", "x"},
                       {"path", "My Drive \xE2\x80\xBA Work"}};
    const Json expected = Json::array(
        {{{"id", "1AbCdEfGhIjKl"}, {"name", "Work"}, {"type", "folder"}, {"path", "My Drive \xE2\x80\xBA Work"}}});
    EXPECT_EQ(call("add_recent_drive_location", Json::array({item})).dump(), expected.dump());
    // Null adds nothing, and the answer is still the current list.
    EXPECT_EQ(call("add_recent_drive_location", Json::array({nullptr})), expected);
    EXPECT_EQ(call("get_recent_drive_locations"), expected);
    EXPECT_EQ(drive_requests(), 0u);
}

}  // namespace
}  // namespace carrowen::app::test
