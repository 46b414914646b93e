// The picker's Drive requests against the fake Drive: what each screen asks Drive, how
// answers become records, and which errors are absorbed or passed on.

#include "drive_browser/drive_browser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/drive/drive_constants.h"
#include "tests/fakes/fake_drive.h"
#include "tests/fakes/raw_server.h"
#include "tests/support/log_capture.h"

namespace carrowen::core::drive_browser {
namespace {

using drive::DriveHttpError;
using fakes::DriveFault;
using fakes::FakeDrive;
using fakes::RecordedRequest;

// The fake is told to accept this token and the client's token callback returns it, so both sides
// have to use the same constant.
constexpr const char* TOKEN = "picker-test-token";
const std::string FOLDER(drive::FOLDER_MIME);
const std::string DOC = "application/vnd.google-apps.document";
// The separator that get_path puts between two names, written as bytes so that it doesn't depend
// on the encoding of the source file.
const std::string SEP = " \xE2\x80\xBA ";
// Compared with the query as plain text, so the order of the fields and the spaces between them
// count. Changing the field list in the code means changing it here as well.
const std::string LIST_FIELDS =
    "nextPageToken, files(id, name, mimeType, size, modifiedTime, driveId, shortcutDetails(targetId, "
    "targetMimeType))";
// The field list for a single item: there is no page token, but the capabilities are added, from
// which resolve fills canAddChildren and canDownload.
const std::string RESOLVE_FIELDS =
    "id, name, mimeType, size, modifiedTime, driveId, shortcutDetails(targetId, targetMimeType), "
    "capabilities(canAddChildren, canDownload)";

// Joins the names in list order, with a bar after each, so one string comparison checks order,
// number and names: two items give "A|b|" and an empty list gives "". An item whose name is
// missing or not a string makes get throw.
std::string names(const Json& items) {
    std::string out;
    for (const auto& item : items) out += item["name"].get<std::string>() + "|";
    return out;
}

// Puts both sides of a query comparison in the same order, so the order of parameters doesn't
// matter while a missing, extra or repeated one still does. It works on its own copy and leaves
// the recorded request unchanged.
http::Params sorted(http::Params params) {
    std::sort(params.begin(), params.end());
    return params;
}

// Gives each test a fresh fake Drive with a real client talking to it over HTTP. Tests fill the
// fake directly, call the function under test, and then read sent() to see which requests it made.
class DriveBrowser : public ::testing::Test {
protected:
    DriveBrowser() {
        drive_.accept_token(TOKEN);
        drive_.start();
        // This has to follow start(), because base_url() contains the port the fake is listening
        // on.
        client_.emplace(session_, [] { return std::string(TOKEN); }, drive_.base_url());
    }
    ~DriveBrowser() override {
        session_.reset_connections();  // the fake waits for kept connections at stop
        drive_.stop();
    }

    // The requests sent since the last call.
    std::vector<RecordedRequest> sent() {
        // Takes a snapshot of the fake's whole log and returns the part from seen_ on. With seen_
        // at 3 and 5 requests logged, it returns the last 2 and moves seen_ to 5. Each call
        // therefore uses up what it returns, so a test that needs the requests twice has to keep
        // the vector.
        const auto all = drive_.requests();
        std::vector<RecordedRequest> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
        seen_ = all.size();
        return fresh;
    }
    void forget_requests() { sent(); }

    // The root logger's info lines, as written.
    std::vector<std::string> root_infos() const {
        std::vector<std::string> out;
        // Reads the whole capture, unlike sent(), so a test that counts lines per case has to
        // clear log_ between the cases.
        for (const auto& line : log_->lines())
            if (line.level == app_logger::Level::Info && line.logger == app_logger::ROOT_NAME)
                out.push_back(line.message);
        return out;
    }

    // Asks the fake for the top folder's name, so the expected paths don't repeat a fixed one.
    std::string root_name() const { return drive_.file(drive_.root_id())->at("name").get<std::string>(); }

    FakeDrive drive_;
    // Declared before client_, which uses it: members are destroyed in reverse order, so the
    // client goes first.
    http::HttpSession session_;
    std::optional<drive::DriveClient> client_;  // made once the fake has its port
    carrowen::testing::ScopedCapture log_;
    size_t seen_ = 0;
};

TEST_F(DriveBrowser, FolderScreenIsOneSortedRequest) {
    const auto photos = drive_.add_folder("photos");
    drive_.add_folder("Archive");
    drive_.add_file("b.txt", "root", "bb", "text/plain");
    const auto a = drive_.add_file("A.txt", "root", "aaa", "text/plain");
    drive_.add_workspace_file("Notes", "root", DOC);
    // Neither this trashed file nor the one inside photos may show up: the query excludes trash
    // and asks for direct children.
    drive_.set_trashed(drive_.add_file("old.txt", "root", "x"), true);
    drive_.add_file("inside.txt", photos, "x");
    drive_.set_modified_time(a, "2024-05-01T10:00:00.000Z");
    forget_requests();

    const Json result = list_location(*client_, "folder");
    EXPECT_EQ(result["success"], true);
    // Folders come first, then files, each group without regard to case. Plain byte order would
    // put "Notes" before "b.txt".
    EXPECT_EQ(names(result["items"]), "Archive|photos|A.txt|b.txt|Notes|");
    EXPECT_TRUE(result["nextPageToken"].is_null());
    // Comparing the dumped text pins the whole record: an extra key would fail, and so would a
    // size given as the text "3" and not as the number 3.
    EXPECT_EQ(result["items"][2].dump(),
              (Json{{"id", a}, {"name", "A.txt"}, {"type", "file"}, {"mimeType", "text/plain"}, {"size", 3},
                    {"modifiedTime", "2024-05-01T10:00:00.000Z"}, {"isWorkspace", false}, {"isShortcut", false}})
                  .dump());
    EXPECT_EQ(result["items"][4]["isWorkspace"], true);

    const auto requests = sent();
    // Stops the test here if nothing was sent, since the lines below index the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/drive/v3/files");
    // No corpora, driveId or spaces: Drive's defaults apply.
    EXPECT_EQ(sorted(requests[0].query), sorted({{"q", "'root' in parents and trashed = false"},
                                                 {"fields", LIST_FIELDS},
                                                 {"pageSize", "200"},
                                                 {"supportsAllDrives", "true"},
                                                 {"includeItemsFromAllDrives", "true"},
                                                 {"orderBy", "folder,name_natural"}}));
}

TEST_F(DriveBrowser, EachKindAsksItsOwnQuery) {
    const auto work = drive_.add_folder("Work");
    drive_.add_file("plan.txt", work, "p");
    drive_.set_starred(drive_.add_file("star.txt", "root", "s"), true);
    const auto from_bob = drive_.add_file("from bob.txt", "root", "b");
    drive_.set_shared_with_me(from_bob, true);
    // The two names differ just in the quote and the backslash, so a search that lost these
    // characters on the way could not single out the first file.
    drive_.add_file("Ann's \\ notes.txt", "root", "n");
    drive_.add_file("Anns notes.txt", "root", "n");
    struct Case {
        std::string kind, folder_id, search, q;
        std::optional<std::string> names;  // unset: not checked
    };
    // The "shared" case passes a folder id and a search text that must not reach the query. The
    // last case shows a quote inside an id: x' becomes x\' and can't end the string early and add
    // a condition of its own.
    const Case cases[] = {
        {"folder", work, "", "'" + work + "' in parents and trashed = false", "plan.txt|"},
        {"shared", "ignored", "ignored", "sharedWithMe = true and trashed = false", "from bob.txt|"},
        {"starred", "", "", "starred = true and trashed = false", "star.txt|"},
        // The quote and the backslash reach Drive escaped, so the query stays one string.
        {"search", "", "Ann's \\", "name contains 'Ann\\'s \\\\' and trashed = false", "Ann's \\ notes.txt|"},
        {"search", "", "", "name contains '' and trashed = false", std::nullopt},
        {"folder", "x' in parents or 'y", "", "'x\\' in parents or \\'y' in parents and trashed = false",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind + " " + c.q);
        forget_requests();
        try {
            // The arguments after the kind are the folder id, the page token (empty for the first
            // page), whether files are included, and the search text.
            const Json result = list_location(*client_, c.kind, c.folder_id, "", true, c.search);
            if (c.names) {
                EXPECT_EQ(names(result["items"]), *c.names);
            }
        } catch (const DriveHttpError& error) {
            EXPECT_FALSE(c.names) << error.what();  // a made-up folder id may be refused
        }
        // Checked outside the try block, so the query is compared even when the fake refused it.
        const auto requests = sent();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].value("q"), c.q);
    }
}

TEST_F(DriveBrowser, PagesFollowDrivesNextPageToken) {
    const auto big = drive_.add_folder("Big");
    std::set<std::string> seeded;
    // Five more than the page size of 200, so the listing needs exactly two pages, of 200 and 5
    // items.
    for (int i = 0; i < 205; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "file-%03d.txt", i);
        seeded.insert(drive_.add_file(name, big, "x", "text/plain"));
    }
    forget_requests();

    const Json first = list_location(*client_, "folder", big);
    ASSERT_EQ(first["items"].size(), 200u);
    ASSERT_TRUE(first["nextPageToken"].is_string());
    const auto token = first["nextPageToken"].get<std::string>();
    // This call to sent() also uses up the first page's request, so the next one returns the
    // second page's alone.
    EXPECT_FALSE(sent()[0].has("pageToken"));

    const Json second = list_location(*client_, "folder", big, token);
    EXPECT_EQ(second["items"].size(), 5u);
    EXPECT_TRUE(second["nextPageToken"].is_null());
    const auto requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].value("pageToken"), token);
    EXPECT_EQ(requests[0].value("pageSize"), "200");

    std::set<std::string> listed;
    for (const auto* page : {&first, &second})
        for (const auto& item : (*page)["items"]) listed.insert(item["id"].get<std::string>());
    // The pages hold 200 + 5 = 205 items, as many as were created. The sets can therefore only be
    // equal if no file is missing and none is listed on both pages.
    EXPECT_EQ(listed, seeded);
}

// Covers the mode for picking a folder: files, Workspace documents and shortcuts to files
// disappear, while a shortcut to a folder stays because it can be opened like one.
TEST_F(DriveBrowser, WithoutFilesOnlyFoldersAndShortcutsToFoldersRemain) {
    const auto pick = drive_.add_folder("Pick");
    const auto target = drive_.add_folder("Target");
    const auto elsewhere = drive_.add_file("elsewhere.pdf", "root", "pdf", "application/pdf");
    const auto sub = drive_.add_folder("sub", pick);
    drive_.add_file("f.txt", pick, "f");
    drive_.add_workspace_file("Doc", pick, DOC);
    drive_.add_shortcut("to Target", pick, target);
    drive_.add_shortcut("to elsewhere", pick, elsewhere);
    forget_requests();

    const Json folders = list_location(*client_, "folder", pick, "", false);
    EXPECT_EQ(names(folders["items"]), "sub|to Target|");
    EXPECT_EQ(folders["items"][0]["id"], sub);
    // A shortcut's record mixes two sources: id, type and mimeType are the target's, the name is
    // the shortcut's own. The modifiedTime is copied from the result itself, so its value isn't
    // checked here.
    EXPECT_EQ(folders["items"][1].dump(),
              (Json{{"id", target}, {"name", "to Target"}, {"type", "folder"}, {"mimeType", FOLDER}, {"size", 0},
                    {"modifiedTime", folders["items"][1]["modifiedTime"]}, {"isWorkspace", false},
                    {"isShortcut", true}})
                  .dump());
    // The query can ask for shortcuts but not for the type of their targets. "to elsewhere"
    // matches it as well, so it has to be dropped after the answer has arrived.
    EXPECT_EQ(sent()[0].value("q"), "'" + pick + "' in parents and trashed = false and (mimeType = '" + FOLDER +
                                        "' or mimeType = 'application/vnd.google-apps.shortcut')");

    const Json all = list_location(*client_, "folder", pick, "", true);
    // With files included, the shortcut to a folder is still sorted among the folders and the
    // shortcut to a file among the files.
    EXPECT_EQ(names(all["items"]), "sub|to Target|Doc|f.txt|to elsewhere|");
    const Json& shortcut_to_file = all["items"][4];
    EXPECT_EQ(shortcut_to_file["id"], elsewhere);
    EXPECT_EQ(shortcut_to_file["mimeType"], "application/pdf");
    EXPECT_EQ(shortcut_to_file["isShortcut"], true);
    // The target's size isn't known from the listing, which asks for just the id and type of a
    // shortcut's target, so the record says 0.
    EXPECT_EQ(shortcut_to_file["size"], 0);
}

TEST_F(DriveBrowser, RefusedOrderByIsRetriedOnceWithoutIt) {
    drive_.add_file("a.txt", "root", "a");
    // Refuses list requests as long as they carry orderBy, so the second attempt succeeds exactly
    // when it leaves the parameter out.
    drive_.set_fault_hook([](const RecordedRequest& r) -> std::optional<DriveFault> {
        if (r.path != "/drive/v3/files" || !r.has("orderBy")) return std::nullopt;
        return DriveFault{.status = 400, .reason = "invalid", .message = "Invalid Value"};
    });
    forget_requests();

    const Json result = list_location(*client_, "folder");
    EXPECT_EQ(names(result["items"]), "a.txt|");
    const auto requests = sent();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].value("orderBy"), "folder,name_natural");
    EXPECT_FALSE(requests[1].has("orderBy"));
    // Apart from orderBy the retry must repeat the first request unchanged, down to the order of
    // the parameters, or it would list something else.
    auto without = requests[0].query;
    std::erase_if(without, [](const auto& p) { return p.first == "orderBy"; });
    EXPECT_EQ(requests[1].query, without);
    EXPECT_EQ(root_infos(), std::vector<std::string>{"Retrying Drive list without orderBy: HTTP 400: Invalid Value"});
}

// Records each log entry as the outputs get it: scrubbed with what was registered then.
class EntryRecorder : public app_logger::Handler {
  public:
    // Keeps the finished text and ignores the Record, because the test is about what an output
    // would write. The lock is shared with entries(), so a log call from another thread can't
    // change the vector while it is being copied.
    void emit(const app_logger::Record&, const std::string& entry) override {
        std::lock_guard guard(lock_);
        entries_.push_back(entry);
    }
    std::vector<std::string> entries() const {
        std::lock_guard guard(lock_);
        return entries_;
    }

  private:
    // Mutable because entries() is const and still has to lock it.
    mutable std::mutex lock_;
    std::vector<std::string> entries_;
};

// Drive's error message may quote the query, and the retry line repeats that message. The folder
// id and the search text must therefore be scrubbed from the line before it is written.
TEST_F(DriveBrowser, RetryLineHidesTheFolderAndSearchDriveQuoted) {
    const std::string folder = "anna-secret-plans";  // not shaped like a Drive id
    const std::string search = "tax return anna";
    drive_.set_fault_hook([&](const RecordedRequest& r) -> std::optional<DriveFault> {
        if (r.path != "/drive/v3/files" || !r.has("orderBy")) return std::nullopt;
        // Sends the received query back in the message, which puts the folder id or the search
        // text into the error the retry logs.
        return DriveFault{.status = 400, .reason = "invalid",
                          .message = "Invalid query: " + r.value("q")};
    });
    auto recorder = std::make_shared<EntryRecorder>();
    app_logger::get_logger().add_handler(recorder);
    // One round puts the private text into the folder id, the other into the search, as the two
    // reach the query by different arguments.
    for (const auto& [kind, id, text] : {std::tuple{"folder", folder, std::string()},
                                         std::tuple{"search", std::string(), search}}) {
        try {
            list_location(*client_, kind, id, {}, true, text);
        } catch (const std::exception&) {
            // Only the retry's log line matters here.
        }
    }
    // Taken off before any assertion can leave the test early; the logger would otherwise keep the
    // recorder for the tests that follow.
    app_logger::get_logger().remove_handler(recorder);

    std::vector<std::string> retries;
    for (const auto& entry : recorder->entries()) {
        if (entry.find("without orderBy") != std::string::npos) retries.push_back(entry);
    }
    // Needed before the searches below: with no retry lines at all, "not found" would hold without
    // proving anything.
    ASSERT_EQ(retries.size(), 2u);
    for (const auto& entry : retries) {
        EXPECT_EQ(entry.find(folder), std::string::npos) << entry;
        EXPECT_EQ(entry.find(search), std::string::npos) << entry;
    }
}

TEST_F(DriveBrowser, ListErrorsOtherThanTheRefusedOrderByReachTheCaller) {
    struct Case {
        const char* what;
        int status;
        bool retry_fails_too;  // the 400 keeps coming without orderBy
        size_t requests;
    };
    // A 400 gets one more attempt and is passed on if that fails too; 500 and 403 are passed on at
    // once.
    const Case cases[] = {
        {"400 on the retry", 400, true, 2},
        {"server error", 500, false, 1},
        {"forbidden", 403, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        drive_.set_fault_hook([c](const RecordedRequest& r) -> std::optional<DriveFault> {
            // Where retry_fails_too is false, a request without orderBy would succeed. A retry
            // made by mistake after a 500 or 403 would then return a result and end in the "no
            // error" failure below.
            if (r.path != "/drive/v3/files" || (!c.retry_fails_too && !r.has("orderBy"))) return std::nullopt;
            return DriveFault{.status = c.status, .reason = "bad", .message = "Refused"};
        });
        // root_infos() reads the whole capture, so the lines of the case before have to go first.
        log_->clear();
        forget_requests();
        try {
            list_location(*client_, "starred");
            ADD_FAILURE() << "no error";
        } catch (const DriveHttpError& error) {
            EXPECT_EQ(error.status(), c.status);
        }
        EXPECT_EQ(sent().size(), c.requests);
        // Each retry writes one info line and the first request writes none: 2 requests give 1
        // line, 1 request gives 0.
        EXPECT_EQ(root_infos().size(), c.requests - 1);
    }
}

TEST_F(DriveBrowser, UnknownKindSendsNothing) {
    // The kind has to match exactly: "Folder" fails on its capital letter and "drive" on the
    // missing s. The caller gets an error record and no exception.
    for (const std::string kind : {"trash", "", "Folder", "drive"}) {
        EXPECT_EQ(list_location(*client_, kind, "root").dump(),
                  (Json{{"success", false}, {"error", "Unknown location: " + kind}}).dump());
    }
    EXPECT_TRUE(sent().empty());
}

TEST_F(DriveBrowser, SharedDrivesAreListedByName) {
    const auto beta = drive_.add_shared_drive("beta");
    drive_.add_shared_drive("Alpha");
    drive_.add_shared_drive("gamma");
    drive_.add_folder("Team plans", beta);
    forget_requests();

    // The folder id, the search text and the setting without files have no effect on this kind, as
    // the request checked below shows.
    const Json result = list_location(*client_, "drives", "ignored", "", false, "ignored");
    EXPECT_EQ(names(result["items"]), "Alpha|beta|gamma|");
    EXPECT_TRUE(result["nextPageToken"].is_null());
    // A shared drive is presented as a folder so that the picker can open it, with isDrive to tell
    // it apart. The request asks for id and name alone, so the time is null and the size 0.
    EXPECT_EQ(result["items"][1].dump(),
              (Json{{"id", beta}, {"name", "beta"}, {"type", "folder"}, {"isDrive", true}, {"mimeType", FOLDER},
                    {"size", 0}, {"modifiedTime", nullptr}, {"isWorkspace", false}, {"isShortcut", false}})
                  .dump());
    const auto requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/drive/v3/drives");
    EXPECT_EQ(sorted(requests[0].query), sorted({{"pageSize", "100"}, {"fields", "nextPageToken, drives(id, name)"}}));

    // A shared drive's id opens its top folder.
    EXPECT_EQ(names(list_location(*client_, "folder", beta)["items"]), "Team plans|");
}

TEST_F(DriveBrowser, SharedDrivesPageOn) {
    for (const char* name : {"d1", "d2", "d3"}) drive_.add_shared_drive(name);
    // Makes the fake return at most 2 items a page whatever the request asks for, so three drives
    // are enough to need a second page.
    drive_.configure([](fakes::FakeDriveOptions& options) { options.page_cap = 2; });
    const Json first = list_location(*client_, "drives");
    ASSERT_EQ(first["items"].size(), 2u);
    ASSERT_TRUE(first["nextPageToken"].is_string());
    forget_requests();
    const Json second = list_location(*client_, "drives", "", first["nextPageToken"].get<std::string>());
    EXPECT_EQ(second["items"].size(), 1u);
    EXPECT_TRUE(second["nextPageToken"].is_null());
    EXPECT_EQ(sent()[0].value("pageToken"), first["nextPageToken"]);
}

TEST_F(DriveBrowser, PathWalksUpToMyDrive) {
    const auto a = drive_.add_folder("A");
    const auto b = drive_.add_folder("B", a);
    const auto file = drive_.add_file("c.txt", b, "c");
    forget_requests();
    EXPECT_EQ(get_path(*client_, file), root_name() + SEP + "A" + SEP + "B" + SEP + "c.txt");
    const auto requests = sent();
    // One look-up for each place, from the item upwards: c.txt, B, A and the top folder.
    ASSERT_EQ(requests.size(), 4u);
    for (const auto& r : requests) {
        EXPECT_EQ(sorted(r.query), sorted({{"fields", "id, name, parents, driveId"}, {"supportsAllDrives", "true"}}));
    }
    EXPECT_EQ(get_path(*client_, drive_.root_id()), root_name());
    // An empty id gives an empty path and no error.
    EXPECT_EQ(get_path(*client_, ""), "");
}

TEST_F(DriveBrowser, PathKeepsTheTwelveNearestNames) {
    std::string parent = "root";
    for (int level = 1; level <= 15; ++level) parent = drive_.add_folder("L" + std::to_string(level), parent);
    forget_requests();
    std::string expected;
    // With 15 levels and a limit of 12, the names L4 to L15 remain: those nearest to the item are
    // kept and the top is cut off, My Drive's name included.
    for (int level = 4; level <= 15; ++level) expected += (level > 4 ? SEP : "") + "L" + std::to_string(level);
    EXPECT_EQ(get_path(*client_, parent), expected);
    // The walk itself stops at the limit. It doesn't climb to the top and shorten the result
    // afterwards, which would take more requests.
    EXPECT_EQ(sent().size(), 12u);
    EXPECT_EQ(get_path(*client_, parent, 2), "L14" + SEP + "L15");
}

TEST_F(DriveBrowser, PathInASharedDriveStartsWithTheDrivesName) {
    const auto team = drive_.add_shared_drive("Team");
    const auto plans = drive_.add_folder("Plans", team);
    const auto file = drive_.add_file("q.txt", plans, "q");
    forget_requests();
    EXPECT_EQ(get_path(*client_, file), "Team" + SEP + "Plans" + SEP + "q.txt");
    const auto requests = sent();
    // Three look-ups climb from q.txt over Plans to the drive's top folder, and the fourth asks
    // the drives endpoint for the drive's name.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[3].path, "/drive/v3/drives/" + team);
    EXPECT_EQ(requests[3].value("fields"), "name");

    // When drives.get fails, the top folder's own name stands in (the fake names it
    // after the drive).
    drive_.set_fault_hook([](const RecordedRequest& r) -> std::optional<DriveFault> {
        // With 0 as its second argument, rfind looks at the start of the path alone, so this is a
        // prefix test. The look-ups of files pass through unharmed.
        if (r.path.rfind("/drive/v3/drives/", 0) != 0) return std::nullopt;
        return DriveFault{.status = 403, .reason = "insufficientFilePermissions", .message = "No"};
    });
    EXPECT_EQ(get_path(*client_, file), "Team" + SEP + "Plans" + SEP + "q.txt");
    // Without this reset the next check would get the refusal and not the drive's empty name,
    // which is the case it is about.
    drive_.set_fault_hook(nullptr);

    // A drive that has no name at all.
    const auto unnamed = drive_.add_shared_drive("");
    EXPECT_EQ(get_path(*client_, drive_.add_folder("Inbox", unnamed)), "Shared drive" + SEP + "Inbox");
}

TEST_F(DriveBrowser, PathStopsSilentlyAtWhatTheAccountCannotSee) {
    const auto a = drive_.add_folder("A");
    const auto b = drive_.add_folder("B", a);
    const auto file = drive_.add_file("c.txt", b, "c");
    drive_.set_hidden(a, true);
    // The look-up of A is refused, so the walk ends below it and the path starts at B. The part
    // already found is kept, and no error is raised.
    EXPECT_EQ(get_path(*client_, file), "B" + SEP + "c.txt");
    drive_.set_hidden(file, true);
    // When the item itself can't be seen there is nothing to show, so the path is empty, just as
    // for an unknown id.
    EXPECT_EQ(get_path(*client_, file), "");
    EXPECT_EQ(get_path(*client_, "0NoSuchItem123456"), "");
}

// The page's path record names each place with its id, so the picker can go up from a
// folder it opened by id; only a top that Drive calls My Drive is marked as such.
TEST_F(DriveBrowser, PathRecordGivesEachPlaceItsIdAndKind) {
    const auto a = drive_.add_folder("A");
    const auto b = drive_.add_folder("B", a);
    const auto team = drive_.add_shared_drive("Team");
    const auto plans = drive_.add_folder("Plans", team);
    const auto step = [](const std::string& id, const std::string& name, const std::string& kind) {
        return Json{{"id", id}, {"name", name}, {"kind", kind}};
    };
    struct Case {
        std::string item;
        Json steps;
    };
    // The kind depends on where a step lies: "myDrive" for the account's top folder, "drive" for
    // the top of a shared drive, "folder" for what lies below. Steps run from the top down to the
    // item, which is included.
    const std::vector<Case> cases = {
        {b, Json::array({step(drive_.root_id(), root_name(), "myDrive"), step(a, "A", "folder"), step(b, "B", "folder")})},
        {drive_.root_id(), Json::array({step(drive_.root_id(), root_name(), "myDrive")})},
        {plans, Json::array({step(team, "Team", "drive"), step(plans, "Plans", "folder")})},
        {"", Json::array()},
    };
    for (const auto& c : cases) {
        const Json record = get_path_record(*client_, c.item);
        EXPECT_EQ(record["success"], true) << c.item;
        EXPECT_EQ(record["steps"], c.steps) << c.item;
        // The record's path must match what get_path returns for the same item, so the two can't
        // drift apart.
        EXPECT_EQ(record["path"], get_path(*client_, c.item)) << c.item;
    }

    // A walk cut short by a parent this account cannot see reaches no top: no My Drive.
    drive_.set_hidden(a, true);
    EXPECT_EQ(get_path_record(*client_, b)["steps"], Json::array({step(b, "B", "folder")}));
}

TEST_F(DriveBrowser, PathPassesOnErrorsThatAreNotDrives) {
    const auto a = drive_.add_folder("A");
    // The kept connection is closed before the stop, as in the destructor, because the fake waits
    // for it. The look-up that follows then finds no server.
    session_.reset_connections();
    drive_.stop();
    // A refusal by Drive shortens the path, but a failed connection says nothing about the item,
    // so it must not look like an empty path.
    EXPECT_THROW(get_path(*client_, a), http::TransportError);
}

// Answers of the right status but the wrong shape: a record where one can be made, else
// a DriveResponseError for the bridge guard; never a crash.
TEST(OddDriveAnswers, BecomeRecordsOrResponseErrors) {
    // The server's handler reads the body while the test replaces it, so both take this lock.
    std::mutex lock;
    std::string body;
    fakes::RawServer server([&](fakes::RawConnection& connection) {
        // An empty head means that the connection brought no request, so there is nothing to
        // answer.
        if (connection.read_head().empty()) return;
        std::lock_guard guard(lock);
        connection.send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body);
    });
    server.start();
    http::HttpSession session;
    drive::DriveClient client(session, [] { return std::string(TOKEN); }, server.base_url());
    const auto answer = [&](std::string text) {
        std::lock_guard guard(lock);
        body = std::move(text);
    };

    struct Case {
        const char* kind;
        std::string body;
        std::optional<std::string> names;  // unset: DriveResponseError
    };
    const Case cases[] = {
        {"folder", "{}", ""},
        {"folder", R"({"files": null, "nextPageToken": 7})", ""},
        {"folder", R"({"files": [{"name": "b", "size": "x"}, 5, {"id": "f1", "name": "A", "mimeType": 3}]})",
         "A|b|Untitled|"},
        {"search", R"({"files": {"id": "f1"}})", std::nullopt},
        {"starred", R"({"files": "none"})", std::nullopt},
        {"drives", R"({"drives": [{"id": "d1"}, "x"]})", "Shared drive|Shared drive|"},
        {"drives", R"({"drives": 5})", std::nullopt},
        {"shared", "[1, 2]", std::nullopt},
        {"shared", "<html>Service Unavailable</html>", std::nullopt},
        {"shared", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        answer(c.body);
        if (!c.names) {
            EXPECT_THROW(list_location(client, c.kind), drive::DriveResponseError);
            continue;
        }
        const Json result = list_location(client, c.kind);
        EXPECT_EQ(result["success"], true);
        EXPECT_EQ(names(result["items"]), *c.names);
        EXPECT_TRUE(result["nextPageToken"].is_null());
    }

    // Parents that aren't a list are treated as no parents, so the walk ends with the item's own
    // name.
    answer(R"({"id": "a", "name": "A", "parents": 5})");
    EXPECT_EQ(get_path(client, "a"), "A");
    // A shortcut without target details can't be followed and is returned as itself. The
    // capability "no" is text and not a boolean, so the default applies: downloading is allowed,
    // while adding children, which is missing here, is not.
    answer(R"({"id": "s1", "name": "Link", "mimeType": "application/vnd.google-apps.shortcut",
               "capabilities": {"canDownload": "no"}})");
    const Json item = resolve(client, "s1");
    EXPECT_EQ(item["id"], "s1");
    EXPECT_EQ(item["canDownload"], true);
    EXPECT_EQ(item["canAddChildren"], false);
    session.reset_connections();
    server.stop();
}

TEST_F(DriveBrowser, EmptyLinkSendsNothing) {
    // White space is trimmed before the check, so a link of blanks counts as empty and costs no
    // request.
    for (const char* value : {"", "   ", "\t\n"}) {
        EXPECT_EQ(resolve(*client_, value).dump(), (Json{{"ok", false}, {"error", "Empty link"}}).dump());
    }
    EXPECT_TRUE(sent().empty());
}

TEST_F(DriveBrowser, RefusedLookUpsBecomeRecordsWithTheId) {
    const auto hidden = drive_.add_file("secret.txt", "root", "s");
    drive_.set_hidden(hidden, true);
    const std::string missing = "1NoSuchFileAnywhere0";
    const std::string not_found = "Not found, or this account doesn't have access";
    struct Case {
        std::string value, id, error;
        std::optional<DriveFault> fault;
    };
    // The id in the record is the one taken from the input: cut out of a link, or stripped of the
    // blanks around it. A hidden file and a missing one get the same text; other refusals show
    // their status.
    const Case cases[] = {
        {"https://drive.google.com/file/d/" + missing + "/view", missing, not_found, std::nullopt},
        {hidden, hidden, not_found, std::nullopt},
        {" " + missing + " ", missing, "Drive error 500", DriveFault{.status = 500}},
        {missing, missing, "Drive error 429", DriveFault{.status = 429, .reason = "rateLimitExceeded"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Applies to the next request alone. The cases without a fault depend on the id being
        // hidden or unknown.
        if (c.fault) drive_.fail_next(*c.fault);
        forget_requests();
        EXPECT_EQ(resolve(*client_, c.value).dump(),
                  (Json{{"ok", false}, {"id", c.id}, {"error", c.error}}).dump());
        const auto requests = sent();
        // A single request even for 500 and 429: resolve reports these at once and doesn't try
        // again.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].path, "/drive/v3/files/" + c.id);
        EXPECT_EQ(sorted(requests[0].query), sorted({{"fields", RESOLVE_FIELDS}, {"supportsAllDrives", "true"}}));
    }
}

// A pasted id is one path segment whatever it holds: dots alone must not be folded into
// "this folder" or "the folder above", which would send the look-up to another endpoint.
TEST_F(DriveBrowser, OddIdsStayOneLookUpOfThatId) {
    const std::string not_found = "Not found, or this account doesn't have access";
    for (const std::string id : {".", "..", "...", "../about", "./.", "a/b", "a?b=c&d", "x#y", "%2e", "a b", "\xC3\xA9t\xC3\xA9"}) {
        SCOPED_TRACE(id);
        forget_requests();
        EXPECT_EQ(resolve(*client_, id).dump(), (Json{{"ok", false}, {"id", id}, {"error", not_found}}).dump());
        EXPECT_EQ(get_path(*client_, id), "");
        const auto requests = sent();
        // One look-up by resolve and one by get_path, so both have to escape the id in the same
        // way.
        ASSERT_EQ(requests.size(), 2u);
        // The fake must see the id exactly as it was given. An unescaped "?" or "#" would cut the
        // path short, and "%2e" must arrive as three characters and not as a dot.
        for (const auto& r : requests) EXPECT_EQ(r.path, "/drive/v3/files/" + id);
    }
}

TEST_F(DriveBrowser, ResolvedItemCarriesCapabilitiesAndPath) {
    const auto work = drive_.add_folder("Work");
    const auto pdf = drive_.add_file("a.pdf", work, "pdf!", "application/pdf");
    drive_.set_modified_time(pdf, "2024-06-01T08:00:00.000Z");

    const Json file = resolve(*client_, "https://drive.google.com/file/d/" + pdf + "/view?usp=sharing");
    // The record has the fields of a list item plus ok, the two capabilities and the path. The
    // "?usp=sharing" part of the link must not end up in the id.
    EXPECT_EQ(file.dump(), (Json{{"id", pdf}, {"name", "a.pdf"}, {"type", "file"}, {"mimeType", "application/pdf"},
                                 {"size", 4}, {"modifiedTime", "2024-06-01T08:00:00.000Z"}, {"isWorkspace", false},
                                 {"isShortcut", false}, {"ok", true}, {"canAddChildren", false},
                                 {"canDownload", true}, {"path", root_name() + SEP + "Work" + SEP + "a.pdf"}})
                               .dump());

    const Json folder = resolve(*client_, "https://drive.google.com/drive/folders/" + work);
    EXPECT_EQ(folder["type"], "folder");
    EXPECT_EQ(folder["canAddChildren"], true);
    EXPECT_EQ(folder["path"], root_name() + SEP + "Work");

    // The same file a second time with the capability off, so the value is shown to follow Drive's
    // answer and not the file's type.
    drive_.set_capability(pdf, "canDownload", false);
    EXPECT_EQ(resolve(*client_, pdf)["canDownload"], false);
}

TEST_F(DriveBrowser, ShortcutResolvesToItsTarget) {
    const auto work = drive_.add_folder("Work");
    const auto target = drive_.add_file("report.pdf", work, "r", "application/pdf");
    const auto shortcut = drive_.add_shortcut("Report link", "root", target);
    drive_.set_capability(target, "canDownload", false);
    forget_requests();

    const Json item = resolve(*client_, shortcut);
    // The target's record replaces the shortcut's completely, name and path included, and
    // isShortcut is false. A listing differs: there the shortcut keeps its own name and the flag.
    EXPECT_EQ(item["id"], target);
    EXPECT_EQ(item["name"], "report.pdf");
    EXPECT_EQ(item["isShortcut"], false);
    EXPECT_EQ(item["canDownload"], false);  // the target's capability, not the shortcut's
    EXPECT_EQ(item["path"], root_name() + SEP + "Work" + SEP + "report.pdf");
    const auto requests = sent();
    // At least two, because the look-ups for the path come after the shortcut and its target.
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/drive/v3/files/" + shortcut);
    EXPECT_EQ(requests[1].path, "/drive/v3/files/" + target);
    EXPECT_EQ(requests[1].value("fields"), RESOLVE_FIELDS);

    // An error of the second look-up is not turned into a record.
    drive_.set_hidden(target, true);
    // The shortcut can still be read, so the first look-up succeeds and the second is refused. The
    // caller gets an exception here, whereas a refusal of the pasted id itself becomes a record.
    EXPECT_THROW(resolve(*client_, shortcut), DriveHttpError);
}

TEST_F(DriveBrowser, BlankFolderNameSendsNothing) {
    for (const char* name : {"", "   ", "\t \n", "\xC2\xA0\xE3\x80\x80"}) {  // no-break and ideographic spaces too
        EXPECT_EQ(create_folder(*client_, "", name).dump(),
                  (Json{{"success", false}, {"error", "Folder name is required"}}).dump());
    }
    EXPECT_TRUE(sent().empty());
}

TEST_F(DriveBrowser, NewFolderGoesUnderTheParentOrMyDrive) {
    // The blanks around the name are removed before the request is sent, and the empty parent
    // stands for My Drive.
    const Json created = create_folder(*client_, "", "  Reports  ");
    ASSERT_EQ(created["success"], true);
    const std::string id = created["item"]["id"];
    // Drive is asked for just the id and name of the new folder, so the other fields are filled
    // in: a folder of size 0 whose modifiedTime isn't known.
    EXPECT_EQ(created["item"].dump(),
              (Json{{"id", id}, {"name", "Reports"}, {"type", "folder"}, {"mimeType", FOLDER}, {"size", 0},
                    {"modifiedTime", nullptr}, {"isWorkspace", false}, {"isShortcut", false}})
                  .dump());
    const auto requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/drive/v3/files");
    // The request names the parent by the alias "root"; the fake stores the real id of the top
    // folder, which is what the check of the parents below expects.
    EXPECT_EQ(Json::parse(requests[0].body), (Json{{"name", "Reports"}, {"mimeType", FOLDER}, {"parents", {"root"}}}));
    EXPECT_EQ(sorted(requests[0].query), sorted({{"fields", "id, name"}, {"supportsAllDrives", "true"}}));
    EXPECT_EQ(drive_.file(id)->at("parents"), Json::array({drive_.root_id()}));

    // Inside a given folder; the same name again is a second folder, as Drive allows.
    const auto team = drive_.add_shared_drive("Team");
    const Json first = create_folder(*client_, team, "Q3");
    const Json second = create_folder(*client_, team, "Q3");
    // Two ids show that the second call made a folder of its own and did not return the first one.
    EXPECT_NE(first["item"]["id"], second["item"]["id"]);
    EXPECT_EQ(drive_.file(first["item"]["id"])->at("parents"), Json::array({team}));
    EXPECT_EQ(names(list_location(*client_, "folder", team)["items"]), "Q3|Q3|");
}

}  // namespace
}  // namespace carrowen::core::drive_browser
