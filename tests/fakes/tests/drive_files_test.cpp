// files.get/list/create/update/delete and drives.list/get: paging, ordering, `fields`,
// visibility and the refusals the picker and the engines must cope with.

#include <set>

#include "tests/fakes/tests/drive_test_client.h"

namespace carrowen::fakes {
namespace {

using Params = core::http::Params;

// These tests drive the fake Drive over its REST paths and compare status, error reason and JSON
// with what a real client would meet. Each test first seeds items straight through drive_, then
// sends requests with list() or call(), so a failure points at the HTTP side rather than at the
// seeding. Settings changed through configure() or invalidate_page_tokens() affect the requests
// that follow, which is why those steps come last in their tests. Ids are generated, so expected
// JSON is put together from the ids returned while seeding.
class DriveFilesTest : public DriveTest {};

// Follows nextPageToken to the end of a 250-file folder, then checks how a token is tied to the
// query that produced it. The folder must hold more than two default pages, or the later checks
// would have no token to work with.
TEST_F(DriveFilesTest, PagesChainThroughTokensThatBelongToTheirListing) {
    const auto big = drive_.add_folder("Big");
    std::set<std::string> seeded;
    for (int i = 0; i < 250; ++i) seeded.insert(drive_.add_file("f" + std::to_string(i), big, "x"));
    const std::string q = "'" + big + "' in parents";

    std::set<std::string> seen;
    std::string token;
    std::vector<size_t> sizes;
    // The first request carries no pageToken and the loop stops at an empty one. The bound of 10
    // pages keeps a token that never runs out from hanging the test; the size check below then
    // fails instead.
    do {
        Params query = {{"q", q}, {"fields", "nextPageToken,files(id)"}, {"pageSize", "100"}};
        if (!token.empty()) query.emplace_back("pageToken", token);
        const DriveAnswer page = list(query);
        ASSERT_EQ(page.status, 200) << page.raw.body;
        // insert().second is false for an id seen before, so overlapping pages are reported here,
        // while skipped files show up in the comparison with seeded.
        for (const auto& id : ids(page)) EXPECT_TRUE(seen.insert(id).second) << "twice: " << id;
        sizes.push_back(page.json["files"].size());
        token = page.json.value("nextPageToken", "");
    } while (!token.empty() && sizes.size() < 10);
    // 250 files at 100 a page give 100, 100 and a last page of 50 that carries no token.
    EXPECT_EQ(sizes, (std::vector<size_t>{100, 100, 50}));
    EXPECT_EQ(seen, seeded);

    // Default page size 100; the token is absent from a selection that does not name it.
    const DriveAnswer first = list({{"q", q}});
    EXPECT_EQ(first.json["files"].size(), 100u);
    // Kept for the rest of the test: the same token is tried with another query, with its own
    // query, and again after invalidation.
    const std::string next = first.json["nextPageToken"];
    EXPECT_FALSE(list({{"q", q}, {"fields", "files(id)"}}).json.contains("nextPageToken"));

    // The second member is the parameter the error must name in its location. 1001 and 0 lie just
    // outside the accepted page sizes, and "ten" is not a number at all.
    const std::vector<std::pair<Params, std::string>> refused = {
        {{{"q", q}, {"pageToken", "garbage"}}, "pageToken"},
        {{{"q", "name = 'f1'"}, {"pageToken", next}}, "pageToken"},  // another listing's token
        {{{"q", q}, {"pageSize", "1001"}}, "pageSize"},
        {{{"q", q}, {"pageSize", "0"}}, "pageSize"},
        {{{"q", q}, {"pageSize", "ten"}}, "pageSize"},
    };
    for (const auto& [query, location] : refused) {
        const DriveAnswer answer = list(query);
        EXPECT_EQ(answer.status, 400) << location;
        EXPECT_EQ(answer.reason(), "invalid");
        EXPECT_EQ(answer.json["error"]["errors"][0]["location"], location);
    }
    // The token still works with its own query, so the refused attempts above did not use it up.
    // After invalidate_page_tokens() the identical request gets 400, which is what a client
    // holding an old token has to handle.
    EXPECT_EQ(list({{"q", q}, {"pageToken", next}}).status, 200);
    drive_.invalidate_page_tokens();
    EXPECT_EQ(list({{"q", q}, {"pageToken", next}}).status, 400);

    // A page size of 1000 is accepted but page_cap still wins, so a page may be shorter than asked
    // while more files remain. Clients must go by the token, not by the page length.
    drive_.configure([](FakeDriveOptions& options) { options.page_cap = 7; });
    EXPECT_EQ(list({{"q", q}, {"pageSize", "1000"}}).json["files"].size(), 7u);
}

// Six items whose name order, numeric order and modified order all differ, so a sort by the wrong
// key cannot pass by chance.
TEST_F(DriveFilesTest, OrderByKeysAndDirections) {
    const auto folder = drive_.add_folder("Sorted");
    // The time is set after creation because the item would otherwise carry its own time. The
    // dates run against the order of the add() calls, so insertion order is never a right answer.
    auto add = [&](const std::string& name, const std::string& modified, bool is_folder = false) {
        const auto id = is_folder ? drive_.add_folder(name, folder) : drive_.add_file(name, folder, name);
        drive_.set_modified_time(id, modified);
    };
    add("12", "2024-01-03T00:00:00.000Z");
    add("2", "2024-01-01T00:00:00.000Z");
    add("b", "2024-01-05T00:00:00.000Z", true);
    add("1", "2024-01-04T00:00:00.000Z");
    add("22", "2024-01-02T00:00:00.000Z");
    add("A", "2024-01-06T00:00:00.000Z", true);
    auto order = [&](const std::string& order_by) {
        const DriveAnswer answer =
            list({{"q", "'" + folder + "' in parents"}, {"orderBy", order_by}, {"fields", "files(name)"}});
        std::vector<std::string> names;
        // A refusal becomes a one-element list such as "400 invalid", which lets good and bad sort
        // keys be checked with the same comparison.
        if (answer.status != 200) return std::vector<std::string>{std::to_string(answer.status) + " " + answer.reason()};
        for (const auto& file : answer.json["files"]) names.push_back(file["name"]);
        return names;
    };
    using Names = std::vector<std::string>;
    // Plain name order compares character by character, so "12" comes before "2".
    EXPECT_EQ(order("name"), (Names{"1", "12", "2", "22", "A", "b"}));
    // Natural order reads runs of digits as numbers: 2 now comes before 12.
    EXPECT_EQ(order("name_natural"), (Names{"1", "2", "12", "22", "A", "b"}));
    // "desc" applies to the key it follows only. Folders therefore stay in front while the names
    // within each group run backwards: b, A, then 22 down to 1.
    EXPECT_EQ(order("folder,name_natural desc"), (Names{"b", "A", "22", "12", "2", "1"}));
    EXPECT_EQ(order("modifiedTime desc"), (Names{"A", "b", "1", "12", "22", "2"}));
    // The space after the comma is accepted. Folders come first by date (b on the 5th, A on the
    // 6th), then files from the 1st to the 4th.
    EXPECT_EQ(order("folder, modifiedTime"), (Names{"b", "A", "2", "22", "12", "1"}));
    EXPECT_EQ(order("size"), Names{"400 invalid"});
    EXPECT_EQ(order("name sideways"), Names{"400 invalid"});
}

// Checks that an answer holds the selected fields and nothing else, and that one bad name refuses
// the whole request instead of being dropped.
TEST_F(DriveFilesTest, FieldsNarrowTheAnswerAndUnknownNamesAreRefused) {
    const auto folder = drive_.add_folder("F");
    const auto file = drive_.add_file("a.txt", folder, "hello", "text/plain");
    const auto doc = drive_.add_workspace_file("Doc", folder, "application/vnd.google-apps.document");
    const auto shortcut = drive_.add_shortcut("to a", folder, file);

    // With no selection, a single file answers with kind, id, name and mimeType only; size or
    // parents must be asked for.
    const DriveAnswer plain = call("GET", "/drive/v3/files/" + file);
    EXPECT_EQ(plain.json, Json::parse(R"({"kind":"drive#file","id":")" + file +
                                      R"(","name":"a.txt","mimeType":"text/plain"})"));

    // Sorting by createdTime makes the indexes below follow the seeding order: 0 is the text file,
    // 1 the document, 2 the shortcut.
    const DriveAnswer listed = list({{"q", "'" + folder + "' in parents"},
                                     {"orderBy", "createdTime"},
                                     {"fields", "files(id,size,md5Checksum,parents,shortcutDetails,capabilities/canDownload)"}});
    ASSERT_EQ(listed.status, 200) << listed.raw.body;
    const Json& files = listed.json["files"];
    ASSERT_EQ(files.size(), 3u);
    // Drive sends 64-bit numbers as JSON strings, so five bytes read "5" and not 5.
    EXPECT_EQ(files[0]["size"], "5");
    EXPECT_EQ(files[0]["md5Checksum"], "5d41402abc4b2a76b9719d911017c592");
    EXPECT_EQ(files[0]["parents"], Json::array({folder}));
    EXPECT_EQ(files[0]["capabilities"], Json::parse(R"({"canDownload":true})"));
    // A Workspace document has no stored bytes, so size and checksum are left out rather than sent
    // as zero or null.
    EXPECT_FALSE(files[1].contains("size"));
    EXPECT_FALSE(files[1].contains("md5Checksum"));
    EXPECT_EQ(files[2]["shortcutDetails"], Json::parse(R"({"targetId":")" + file + R"(","targetMimeType":"text/plain"})"));
    EXPECT_EQ(listed.json.size(), 1u);  // nothing but what was asked
    (void)doc;
    (void)shortcut;

    // A comma where a slash belongs turns canAddChildren into a file field that does not exist;
    // the second entry lacks its closing parenthesis; the third is an unknown name. The slash form
    // of the first is accepted further down.
    for (const std::string fields : {"files(id,capabilities,canAddChildren)", "nextPageToken,files(id", "bogus"}) {
        const DriveAnswer refused = list({{"fields", fields}});
        EXPECT_EQ(refused.status, 400) << fields;
        EXPECT_EQ(refused.json["error"]["errors"][0]["location"], "fields");
    }
    EXPECT_EQ(list({{"fields", "files(id,capabilities/canAddChildren)"}}).status, 200);
    EXPECT_EQ(call("GET", "/drive/v3/files/" + file, {{"fields", "id,title"}}).status, 400);
}

// The alias "root" must answer with the real id, and items the account cannot reach must look
// exactly like items that do not exist.
TEST_F(DriveFilesTest, GetAddressesRootAliasAndHidesWhatTheAccountCannotSee) {
    // parents is requested but missing from the expected answer, since the root has none.
    const DriveAnswer root = call("GET", "/drive/v3/files/root", {{"fields", "id,name,mimeType,parents"}});
    EXPECT_EQ(root.json, Json::parse(R"({"id":")" + drive_.root_id() +
                                     R"(","name":"My Drive","mimeType":"application/vnd.google-apps.folder"})"));

    const auto hidden = drive_.add_file("h", "root", "h");
    drive_.set_hidden(hidden, true);
    const auto drive_id = drive_.add_shared_drive("Team");
    const auto in_drive = drive_.add_file("d.bin", drive_id, "d");
    const auto shared = drive_.add_folder("From Sam");
    drive_.set_shared_with_me(shared, true);

    // Three different causes give one answer: a hidden file, a shared drive item requested without
    // supportsAllDrives, and an id that was never issued. A client cannot tell them apart by
    // status or message.
    for (const auto& id : {hidden, in_drive, std::string("1NoSuchFileAtAllxxxxxxxxxxxxxxxx")}) {
        const DriveAnswer missing = call("GET", "/drive/v3/files/" + id);
        EXPECT_EQ(missing.status, 404);
        EXPECT_EQ(missing.json["error"]["message"], "File not found: " + id + ".");
        EXPECT_EQ(missing.json["error"]["errors"][0]["location"], "fileId");
    }
    // ownedByMe is selected but absent, because an item in a shared drive belongs to the drive and
    // not to a user.
    const DriveAnswer item = call("GET", "/drive/v3/files/" + in_drive,
                                  {{"supportsAllDrives", "true"}, {"fields", "driveId,parents,ownedByMe"}});
    EXPECT_EQ(item.json, Json::parse(R"({"parents":[")" + drive_id + R"("],"driveId":")" + drive_id + R"("})"));
    // A shared drive's top folder is addressed by the drive's own id, so id and driveId are equal
    // and there is no parent.
    const DriveAnswer top = call("GET", "/drive/v3/files/" + drive_id,
                                 {{"supportsAllDrives", "true"}, {"fields", "id,name,parents,driveId"}});
    EXPECT_EQ(top.json, Json::parse(R"({"id":")" + drive_id + R"(","name":"Team","driveId":")" + drive_id + R"("})"));
    // An item shared by someone else shows no parents, is not owned, and here takes no children.
    // Create and trash requests on such a folder are refused in the next test.
    const DriveAnswer from_sam =
        call("GET", "/drive/v3/files/" + shared, {{"fields", "parents,ownedByMe,capabilities/canAddChildren"}});
    EXPECT_EQ(from_sam.json, Json::parse(R"({"ownedByMe":false,"capabilities":{"canAddChildren":false}})"));

    // Hiding affects the HTTP answers only: the fake's own accessors still find the file and its
    // bytes. For a folder there is no content path, and for an unknown id no file.
    ASSERT_TRUE(drive_.file(hidden).has_value());
    EXPECT_TRUE(drive_.content_path(hidden).has_value());
    EXPECT_FALSE(drive_.content_path(shared).has_value());
    EXPECT_FALSE(drive_.file("1NoSuchFileAtAllxxxxxxxxxxxxxxxx").has_value());
}

// One folder is taken through create, trash, move and delete, so the steps depend on each other's
// order: each expectation assumes the parents and the trashed state left by the step before.
TEST_F(DriveFilesTest, CreateUpdateAndDeleteFollowDrivesRules) {
    const DriveAnswer made = call("POST", "/drive/v3/files", {{"fields", "id,name,parents,mimeType"}},
                                  R"({"name":"New","mimeType":"application/vnd.google-apps.folder"})");
    ASSERT_EQ(made.status, 200) << made.raw.body;
    const std::string folder = made.json["id"];
    EXPECT_GE(folder.size(), 28u);
    // A create request without parents puts the item in the root.
    EXPECT_EQ(made.json["parents"], Json::array({drive_.root_id()}));

    // A metadata-only create without a folder type makes an empty file, with size "0" and the MD5
    // of no input, not a file lacking both.
    const DriveAnswer child = call("POST", "/drive/v3/files", {{"fields", "id,size,md5Checksum"}},
                                   R"({"name":"empty.txt","parents":[")" + folder + R"("]})");
    ASSERT_EQ(child.status, 200);
    EXPECT_EQ(child.json["size"], "0");
    EXPECT_EQ(child.json["md5Checksum"], "d41d8cd98f00b204e9800998ecf8427e");
    const std::string child_id = child.json["id"];

    const auto shared = drive_.add_folder("Shared");
    drive_.set_shared_with_me(shared, true);
    const auto drive_id = drive_.add_shared_drive("Team");
    // Being able to see a parent and being able to write to it fail differently: an unknown parent
    // is 404, a visible read-only one 403. The shared drive parent is 404 only because
    // supportsAllDrives is missing. Two parents at once, cut-off JSON and a shortcut without a
    // target complete the list.
    const std::vector<std::tuple<std::string, Params, int, std::string>> refusals = {
        {R"({"name":"x","parents":["1NoSuchParentxxxxxxxxxxxxxxxxxxxx"]})", {}, 404, "notFound"},
        {R"({"name":"x","parents":[")" + shared + R"("]})", {}, 403, "insufficientParentPermissions"},
        {R"({"name":"x","parents":[")" + drive_id + R"("]})", {}, 404, "notFound"},
        {R"({"name":"x","parents":[")" + folder + R"(",")" + drive_.root_id() + R"("]})", {}, 403, "cannotAddParent"},
        {R"({"name":"x",)", {}, 400, "parseError"},
        {R"({"name":"s","mimeType":"application/vnd.google-apps.shortcut"})", {}, 400, "badRequest"},
    };
    for (const auto& [body, query, status, reason] : refusals) {
        const DriveAnswer answer = call("POST", "/drive/v3/files", query, body);
        EXPECT_EQ(answer.status, status) << body;
        EXPECT_EQ(answer.reason(), reason) << body;
    }
    // Same body as the refused shared drive case; the flag alone makes it succeed.
    EXPECT_EQ(call("POST", "/drive/v3/files", {{"supportsAllDrives", "true"}},
                   R"({"name":"x","parents":[")" + drive_id + R"("]})")
                  .status,
              200);

    // Rename and trash; a moved folder keeps its content.
    const DriveAnswer renamed = call("PATCH", "/drive/v3/files/" + folder, {{"fields", "name,trashed,explicitlyTrashed"}},
                                     R"({"name":"Renamed","trashed":true})");
    EXPECT_EQ(renamed.json, Json::parse(R"({"name":"Renamed","trashed":true,"explicitlyTrashed":true})"));
    // Trashing a folder marks what is inside as trashed, but only the folder itself is
    // explicitlyTrashed. Untrashing the folder can thus bring the child back.
    EXPECT_EQ(call("GET", "/drive/v3/files/" + child_id, {{"fields", "trashed,explicitlyTrashed"}}).json,
              Json::parse(R"({"trashed":true,"explicitlyTrashed":false})"));
    const auto target = drive_.add_folder("Target");
    // Parents change through the query while the body changes metadata, and both take effect in
    // one request. Removing the old parent along with adding the new one keeps the item at exactly
    // one parent.
    const DriveAnswer moved = call("PATCH", "/drive/v3/files/" + folder,
                                   {{"addParents", target}, {"removeParents", drive_.root_id()}, {"fields", "parents"}},
                                   R"({"trashed":false})");
    EXPECT_EQ(moved.json["parents"], Json::array({target}));
    // The folder already sits in Target, so adding root without removing Target would give it a
    // second parent.
    EXPECT_EQ(call("PATCH", "/drive/v3/files/" + folder, {{"addParents", "root"}}, "{}").reason(), "cannotAddParent");
    // Folder lies inside Target by now; moving Target into it would close a loop.
    EXPECT_EQ(call("PATCH", "/drive/v3/files/" + target, {{"addParents", folder}, {"removeParents", "root"}}, "{}").status,
              400);
    EXPECT_EQ(call("PATCH", "/drive/v3/files/" + folder, {}, R"({"parents":["root"]})").reason(), "fieldNotWritable");
    EXPECT_EQ(call("PATCH", "/drive/v3/files/" + shared, {}, R"({"trashed":true})").reason(),
              "insufficientFilePermissions");

    // Deleting a folder deletes what is inside it, bytes included.
    const auto bytes = drive_.content_path(child_id);
    ASSERT_TRUE(bytes.has_value());
    // Target holds the folder, which holds the child, so the delete has to reach two levels down.
    const DriveAnswer deleted = call("DELETE", "/drive/v3/files/" + target);
    EXPECT_EQ(deleted.status, 204);
    EXPECT_EQ(deleted.raw.body, "");
    EXPECT_EQ(call("GET", "/drive/v3/files/" + child_id).status, 404);
    EXPECT_FALSE(std::filesystem::exists(*bytes));
    EXPECT_EQ(call("DELETE", "/drive/v3/files/root").reason(), "insufficientFilePermissions");
}

// "inside" is never trashed itself; it must go because its folder does, while the untrashed file
// next to it stays.
TEST_F(DriveFilesTest, EmptyingTheTrashRemovesOnlyTrashedItems) {
    const auto kept = drive_.add_file("kept", "root", "k");
    const auto gone = drive_.add_folder("gone");
    const auto inside = drive_.add_file("inside", gone, "i");
    drive_.set_trashed(gone, true);
    EXPECT_EQ(call("DELETE", "/drive/v3/files/trash").status, 204);
    EXPECT_FALSE(drive_.file(gone).has_value());
    EXPECT_FALSE(drive_.file(inside).has_value());
    EXPECT_TRUE(drive_.file(kept).has_value());
}

TEST_F(DriveFilesTest, ALongRunningFakeKeepsOnlyTheLatestRequests) {
    drive_.configure([](FakeDriveOptions& options) { options.request_log_limit = 3; });
    // Five requests against a limit of three leave c, d and e: the oldest drop out first and the
    // rest keep their order.
    for (const std::string name : {"a", "b", "c", "d", "e"}) list({{"q", "name = '" + name + "'"}});
    const auto kept = drive_.requests();
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept.front().value("q"), "name = 'c'");
    EXPECT_EQ(kept.back().value("q"), "name = 'e'");
}

// Shared drives have a page size of their own: twelve drives give a first page of 10 by default
// and a second of 2 without a token.
TEST_F(DriveFilesTest, SharedDrivesListInPagesAndUnknownOnesAreNotFound) {
    std::vector<std::string> made;
    for (int i = 0; i < 12; ++i) made.push_back(drive_.add_shared_drive("Drive " + std::to_string(i)));
    const DriveAnswer first = call("GET", "/drive/v3/drives");
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.json["kind"], "drive#driveList");
    ASSERT_EQ(first.json["drives"].size(), 10u);
    EXPECT_EQ(first.json["drives"][0], Json::parse(R"({"kind":"drive#drive","id":")" + made[0] + R"(","name":"Drive 0"})"));
    const DriveAnswer second = call("GET", "/drive/v3/drives", {{"pageToken", first.json["nextPageToken"]}});
    EXPECT_EQ(second.json["drives"].size(), 2u);
    EXPECT_FALSE(second.json.contains("nextPageToken"));
    EXPECT_EQ(call("GET", "/drive/v3/drives", {{"pageSize", "101"}}).status, 400);
    // Names run from "Drive 0" to "Drive 11", so only the last one contains '11'.
    EXPECT_EQ(call("GET", "/drive/v3/drives", {{"q", "name contains '11'"}}).json["drives"].size(), 1u);

    EXPECT_EQ(call("GET", "/drive/v3/drives/" + made[3], {{"fields", "id,name"}}).json,
              Json::parse(R"({"id":")" + made[3] + R"(","name":"Drive 3"})"));
    const DriveAnswer missing = call("GET", "/drive/v3/drives/0ANoSuchDriveUk9PVA");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.json["error"]["message"], "Shared drive not found: 0ANoSuchDriveUk9PVA");
}

}  // namespace
}  // namespace carrowen::fakes
