// uploadType=multipart as Drive documents it: one multipart/related request with a JSON
// metadata part and then the media part, answered with the file; malformed bodies are
// refused with 400 and leave nothing behind.

#include <filesystem>
#include <fstream>

#include "tests/fakes/content_digest.h"
#include "tests/fakes/tests/drive_test_client.h"

namespace carrowen::fakes {
namespace {

using Params = core::http::Params;

// Binary content with line breaks and a boundary-like text inside, none at a line start.
std::string media_bytes() {
    std::string out = "x--cut\r\n\x00\xff body --cut-- \r\n";
    // 7 is odd, so the bytes run through all 256 values every 256 steps: zeros, CR and LF turn up
    // in the media many times.
    for (int i = 0; i < 3000; ++i) out += static_cast<char>(i * 7 & 0xFF);
    // The media ends in its own CRLF, and related_body adds another before the delimiter. A parser
    // that strips more than one loses two bytes of content.
    return out + "\r\n";
}

struct Part {
    std::string content_type;
    std::string body;
};

// With boundary b and one part this gives "--b", the headers, a blank line, the body and "--b--",
// joined by CRLF. The CRLF after a body belongs to the delimiter that follows, not to the part.
// Without closed, the text stops after the last part's CRLF.
std::string related_body(const std::string& boundary, const std::vector<Part>& parts, bool closed = true) {
    std::string body;
    for (const auto& part : parts) {
        body += "--" + boundary + "\r\n";
        // An empty type leaves the header line out, but the blank line that ends the headers
        // stays.
        if (!part.content_type.empty()) body += "Content-Type: " + part.content_type + "\r\n";
        body += "\r\n" + part.body + "\r\n";
    }
    return body + (closed ? "--" + boundary + "--\r\n" : "");
}

class DriveMultipartTest : public DriveTest {
protected:
    // Passes the Content-Type as a header, which keeps drive_request from adding its JSON one to a
    // non-empty body.
    DriveAnswer send(const std::string& method, const std::string& path, const std::string& content_type,
                     const std::string& body, Params query = {}) {
        query.insert(query.begin(), {"uploadType", "multipart"});
        return call(method, path, query, body, {{"Content-Type", content_type}});
    }

    // Reads the stored file from disk instead of downloading it, so the check does not depend on
    // the download path. A file without content gives a marker text that shows up in the failed
    // comparison.
    std::string stored_content(const std::string& id) {
        const auto path = drive_.content_path(id);
        if (!path) return "(no content)";
        std::ifstream in(*path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::size_t files_in_drive() { return ids(list({{"q", "trashed = false"}})).size(); }
};

TEST_F(DriveMultipartTest, MetadataAndMediaMakeAFileAnsweredLikeAFinishedUpload) {
    const auto folder = drive_.add_folder("Photos");
    const std::string media = media_bytes();
    // The boundary is quoted here and bare in the other requests, so both spellings are covered.
    const DriveAnswer made = send(
        "POST", "/upload/drive/v3/files", R"(multipart/related; boundary="cut")",
        related_body("cut", {{"application/json; charset=UTF-8", R"({"name":"a.jpg","parents":[")" + folder + R"("]})"},
                             {"image/jpeg", media}}),
        {{"fields", "id,name,mimeType,parents,size,md5Checksum"}});
    ASSERT_EQ(made.status, 200) << made.raw.body;
    const std::string id = made.json.value("id", "");
    // Json keeps the order of keys and compares it too, so the expected text follows the order of
    // the answer, md5Checksum before size, and not that of the fields parameter. Sizes are
    // strings, as in Drive's API.
    EXPECT_EQ(made.json, Json::parse(R"({"id":")" + id + R"(","name":"a.jpg","mimeType":"image/jpeg","parents":[")" +
                                     folder + R"("],"md5Checksum":")" + md5_hex(media) + R"(","size":")" +
                                     std::to_string(media.size()) + R"("})"));
    // Compared inside EXPECT_TRUE so that a mismatch does not print kilobytes of binary data.
    EXPECT_TRUE(stored_content(id) == media);

    // Without fields, the default answer; the metadata's own mimeType wins over the part's.
    const DriveAnswer plain =
        send("POST", "/upload/drive/v3/files", "multipart/related; boundary=b1",
             related_body("b1", {{"application/json", R"({"name":"n.txt","mimeType":"text/plain"})"},
                                 {"application/octet-stream", "hello"}}));
    ASSERT_EQ(plain.status, 200) << plain.raw.body;
    // The id is made by the fake, so it is copied from the answer; the comparison then checks the
    // other keys and that there are no more of them.
    EXPECT_EQ(plain.json, Json::parse(R"({"kind":"drive#file","id":")" + plain.json.value("id", "") +
                                      R"(","name":"n.txt","mimeType":"text/plain"})"));
    EXPECT_EQ(stored_content(plain.json.value("id", "")), "hello");
}

TEST_F(DriveMultipartTest, NewContentForAnExistingFileKeepsItsId) {
    const auto id = drive_.add_file("doc.txt", "root", "old", "text/plain");
    const DriveAnswer updated =
        send("PATCH", "/upload/drive/v3/files/" + id, "multipart/related; boundary=zz",
             related_body("zz", {{"application/json", R"({"name":"doc v2.txt"})"}, {"text/plain", "new"}}),
             {{"fields", "id,name,size"}});
    ASSERT_EQ(updated.status, 200) << updated.raw.body;
    // The size is that of the new content, 3 bytes for "new", and the name comes from the metadata
    // part.
    EXPECT_EQ(updated.json, Json::parse(R"({"id":")" + id + R"(","name":"doc v2.txt","size":"3"})"));
    EXPECT_EQ(stored_content(id), "new");
}

TEST_F(DriveMultipartTest, MalformedBodiesAreRefusedAndLeaveNothingBehind) {
    const Part metadata{"application/json", R"({"name":"x.bin"})"};
    const Part media{"application/octet-stream", "bytes"};
    // Shape only labels a failure. In the first nine cases something is wrong with the request's
    // form or metadata; the last row is well formed but names a parent that does not exist, hence
    // 404 instead of 400.
    const struct {
        const char* shape;
        std::string content_type;
        std::string body;
        long status;
        std::string reason;
    } cases[] = {
        {"no boundary parameter", "multipart/related", related_body("b", {metadata, media}), 400, "badRequest"},
        {"not multipart", "application/json", R"({"name":"x.bin"})", 400, "badRequest"},
        {"media before metadata", "multipart/related; boundary=b", related_body("b", {media, metadata}), 400,
         "badRequest"},
        {"metadata only", "multipart/related; boundary=b", related_body("b", {metadata}), 400, "badRequest"},
        {"three parts", "multipart/related; boundary=b", related_body("b", {metadata, media, media}), 400,
         "badRequest"},
        {"no closing boundary", "multipart/related; boundary=b", related_body("b", {metadata, media}, false), 400,
         "badRequest"},
        {"another boundary than the body's", "multipart/related; boundary=other", related_body("b", {metadata, media}),
         400, "badRequest"},
        {"metadata not JSON", "multipart/related; boundary=b",
         related_body("b", {{"application/json", "{name"}, media}), 400, "parseError"},
        {"unknown parent", "multipart/related; boundary=b",
         related_body("b", {{"application/json", R"({"parents":["1NoSuchFolderxxxxxxxxxxxxxxxxxxxx"]})"}, media}), 404,
         "notFound"},
    };
    for (const auto& c : cases) {
        const DriveAnswer answer = send("POST", "/upload/drive/v3/files", c.content_type, c.body);
        EXPECT_EQ(answer.status, c.status) << c.shape << ": " << answer.raw.body;
        EXPECT_EQ(answer.reason(), c.reason) << c.shape;
    }
    // Checked once after the loop: a file left by any of the refused requests would still be
    // listed here.
    EXPECT_EQ(files_in_drive(), 0u);
    EXPECT_TRUE(drive_.upload_sessions().empty());

    // A limit of 1000 with 998 used leaves 2 bytes, and the media "bytes" needs 5. The same body
    // without a quota would be accepted, so the refusal comes from the quota alone.
    drive_.set_storage_quota("1000", "998");
    const DriveAnswer full =
        send("POST", "/upload/drive/v3/files", "multipart/related; boundary=b", related_body("b", {metadata, media}));
    EXPECT_EQ(full.reason(), "storageQuotaExceeded");
    EXPECT_EQ(files_in_drive(), 0u);
}

}  // namespace
}  // namespace carrowen::fakes
