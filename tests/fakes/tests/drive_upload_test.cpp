// The resumable upload protocol as Google's upload servers speak it: the upload engine
// resumes from the Range of a 308, and must cope with a Range shorter than what it sent,
// with expired sessions and with a stored copy that does not match.

#include <atomic>
#include <fstream>

#include "base/clock.h"
#include "base/named_thread.h"
#include "tests/fakes/content_digest.h"
#include "tests/fakes/drive_upload.h"
#include "tests/fakes/tests/drive_test_client.h"

namespace carrowen::fakes {
namespace {

using Params = core::http::Params;

// The unit in which the fake stores unfinished uploads. The literal ranges in these tests rest on
// it: 262143 is BLOCK - 1 and 524287 is 2 * BLOCK - 1.
constexpr size_t BLOCK = 256 * 1024;

// Repeatable test content. The product alone would repeat every 256 bytes; the shift adds 1 every
// 2048 bytes, so neighbouring blocks differ by 128 in each byte and mixing them up changes the
// digest. The seed moves all values by 17 a step.
std::string pattern(size_t size, unsigned seed = 1) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 11)) & 0xFF);
    return out;
}

// Drives the protocol in its two steps: open gives a session address, and put or chunk send bytes
// or status queries to it. The address alone identifies the upload, so a test can keep several
// sessions at once.
class DriveUploadTest : public DriveTest {
protected:
    // Opens a session for a new file and returns its address.
    std::string open(const std::string& metadata = R"({"name":"up.bin"})", Params query = {}, Params headers = {}) {
        query.insert(query.begin(), {"uploadType", "resumable"});
        const DriveAnswer answer = call("POST", "/upload/drive/v3/files", query, metadata, std::move(headers));
        // ASSERT needs a function returning void, so a failed opening is recorded here and the
        // caller gets whatever address there was, or an empty one.
        EXPECT_EQ(answer.status, 200) << answer.raw.body;
        return answer.raw.header("Location").value_or("");
    }

    DriveAnswer put(const std::string& session, const std::string& bytes, const std::string& content_range,
                    Params headers = {}) {
        if (!content_range.empty()) headers.emplace_back("Content-Range", content_range);
        headers.emplace_back("Content-Type", "application/octet-stream");
        return call_url("PUT", session, bytes, std::move(headers));
    }

    // Sends length bytes of all from first on. The range's end is inclusive, so length must be at
    // least 1: first 262144 and length 5 give "bytes 262144-262148/" and the total. The total is
    // text so that it can be "*".
    DriveAnswer chunk(const std::string& session, const std::string& all, size_t first, size_t length,
                      const std::string& total) {
        return put(session, all.substr(first, length),
                   "bytes " + std::to_string(first) + "-" + std::to_string(first + length - 1) + "/" + total);
    }

    // The marker tells a missing header, which means nothing is stored, from a range.
    static std::string range(const DriveAnswer& answer) { return answer.raw.header("Range").value_or("(none)"); }

    std::string stored_content(const std::string& id) {
        const auto path = drive_.content_path(id);
        if (!path) return "(no content)";
        std::ifstream in(*path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(DriveUploadTest, OpeningASessionAnswersItsAddress) {
    const auto folder = drive_.add_folder("Uploads");
    const DriveAnswer opened =
        call("POST", "/upload/drive/v3/files",
             {{"uploadType", "resumable"}, {"fields", "id,md5Checksum"}, {"supportsAllDrives", "true"}},
             R"({"name":"a.bin","parents":[")" + folder + R"("]})", {{"X-Upload-Content-Length", "10"}});
    ASSERT_EQ(opened.status, 200);
    const std::string location = opened.raw.header("Location").value_or("");
    const std::string upload_id = opened.raw.header("X-GUploader-UploadID").value_or("?");
    // rfind with position 0 matches at the start only, so this is a prefix check.
    EXPECT_EQ(location.rfind(drive_.base_url() + "/upload/drive/v3/files?uploadType=resumable&", 0), 0u) << location;
    // The fields of the opening request travel in the address, with the comma encoded. Later
    // requests use just that address, yet the finished upload is answered with these fields.
    EXPECT_NE(location.find("fields=id%2Cmd5Checksum"), std::string::npos) << location;
    EXPECT_NE(location.find("&upload_id=" + upload_id), std::string::npos) << location;
    EXPECT_GT(upload_id.size(), 60u);
    EXPECT_EQ(opened.raw.body, "");

    // Query, metadata, headers, then the expected status and reason. Each row is refused at the
    // opening, before there is a session to send content to.
    const std::tuple<Params, std::string, Params, long, std::string> refusals[] = {
        {{{"uploadType", "resumable"}}, R"({"parents":["1NoSuchFolderxxxxxxxxxxxxxxxxxxxx"]})", {}, 404, "notFound"},
        {{{"uploadType", "media"}}, "{}", {}, 400, "badRequest"},
        {{{"uploadType", "resumable"}}, "{", {}, 400, "parseError"},
        {{{"uploadType", "resumable"}}, "{}", {{"X-Upload-Content-Length", "many"}}, 400, "badRequest"},
        {{{"uploadType", "resumable"}, {"fields", "id,checksum"}}, "{}", {}, 400, "invalidParameter"},
    };
    for (const auto& [query, body, headers, status, reason] : refusals) {
        const DriveAnswer answer = call("POST", "/upload/drive/v3/files", query, body, headers);
        EXPECT_EQ(answer.status, status) << body;
        EXPECT_EQ(answer.reason(), reason) << body;
    }
    // 100 bytes are left of 1000, and the announced length of 200 is refused before any content is
    // sent.
    drive_.set_storage_quota("1000", "900");
    const DriveAnswer full = call("POST", "/upload/drive/v3/files", {{"uploadType", "resumable"}}, "{}",
                                  {{"X-Upload-Content-Length", "200"}});
    EXPECT_EQ(full.reason(), "storageQuotaExceeded");
}

// The connection goes to the fake's own address throughout; the Host header and the proxy headers
// alone decide what the Location says. Of a list such as "https, http" the first entry counts, and
// an unknown scheme such as gopher falls back to http.
TEST_F(DriveUploadTest, TheSessionAddressHasTheSchemeAndHostTheClientUsed) {
    // This server speaks plain HTTP; behind a TLS front end the scheme comes from its headers.
    const struct {
        Params headers;
        std::string start;
    } cases[] = {
        {{}, "http://drive.example:8443/"},
        {{{"X-Forwarded-Proto", "https"}}, "https://drive.example:8443/"},
        {{{"X-Forwarded-Proto", "https, http"}}, "https://drive.example:8443/"},
        {{{"Forwarded", "for=192.0.2.60;proto=https;by=203.0.113.43"}}, "https://drive.example:8443/"},
        {{{"Forwarded", "proto=http"}}, "http://drive.example:8443/"},
        {{{"X-Forwarded-Proto", "gopher"}}, "http://drive.example:8443/"},
    };
    for (const auto& [headers, start] : cases) {
        Params sent = headers;
        // The port is part of the Host header, so 8443 must come back in the address whichever
        // scheme is chosen.
        sent.emplace_back("Host", "drive.example:8443");
        const std::string location = open(R"({"name":"up.bin"})", {}, sent);
        EXPECT_EQ(location.rfind(start + "upload/drive/v3/files?uploadType=resumable&", 0), 0u) << location;
    }
}

TEST_F(DriveUploadTest, ChunksAreKeptInWholeBlocksAndReportedByRange) {
    // Three blocks and 100 bytes, 786,532 in all, so the file does not end on a block boundary.
    const std::string content = pattern(3 * BLOCK + 100);
    const std::string total = std::to_string(content.size());
    const std::string session = open(R"({"name":"up.bin"})", {{"fields", "id,name,size,md5Checksum,mimeType"}});

    // Nothing stored yet: a 308 without Range.
    const DriveAnswer empty = put(session, "", "bytes */" + total);
    EXPECT_EQ(empty.status, 308);
    EXPECT_EQ(range(empty), "(none)");

    EXPECT_EQ(range(chunk(session, content, 0, BLOCK, total)), "bytes=0-262143");
    // A chunk that is not whole blocks keeps only whole blocks.
    const DriveAnswer ragged = chunk(session, content, BLOCK, BLOCK + 1000, total);
    EXPECT_EQ(ragged.status, 308);
    EXPECT_EQ(range(ragged), "bytes=0-524287");
    EXPECT_EQ(range(put(session, "", "bytes */*")), "bytes=0-524287");

    // Beyond what is stored: Google's text; a malformed or inconsistent range: parse error.
    const DriveAnswer beyond = chunk(session, content, 2 * BLOCK + 10, 100, total);
    EXPECT_EQ(beyond.status, 400);
    EXPECT_EQ(beyond.json["error"]["message"],
              "Invalid request.  According to the Content-Range header, the upload offset is 524298 byte(s), which "
              "exceeds already uploaded size of 524288 byte(s).");
    // In order: an end before the start, an end past the total, "=" in place of the space, 101
    // bytes declared for a body of 100, and no end at all.
    const std::vector<std::string> malformed = {"bytes 524288-524287/" + total, "bytes 524288-524387/100",
                                                "bytes=524288-524387/*", "bytes 524288-524388/" + total,
                                                "bytes 524288-/" + total};
    for (const auto& bad : malformed) {
        const DriveAnswer refused = put(session, content.substr(2 * BLOCK, 100), bad);
        EXPECT_EQ(refused.status, 400) << bad;
        EXPECT_EQ(refused.json["error"]["message"], "Failed to parse Content-Range header.") << bad;
    }

    // Overlapping bytes are ignored; the last byte completes the file.
    const DriveAnswer done = chunk(session, content, 2 * BLOCK - 50, content.size() - 2 * BLOCK + 50, total);
    ASSERT_EQ(done.status, 200) << done.raw.body;
    const std::string id = done.json["id"];
    // The key order is the answer's own and not that of the fields parameter, since Json compares
    // order too.
    EXPECT_EQ(done.json, Json::parse(R"({"id":")" + id + R"(","name":"up.bin","mimeType":"application/octet-stream","md5Checksum":")" +
                                     md5_hex(content) + R"(","size":")" + total + R"("})"));
    EXPECT_TRUE(stored_content(id) == content);
    // The finished session answers status queries with the file.
    const DriveAnswer after = put(session, "", "bytes */" + total);
    EXPECT_EQ(after.status, 200);
    // The same id shows that asking again did not make a second file.
    EXPECT_EQ(after.json["id"], id);
}

TEST_F(DriveUploadTest, TotalsLearnedLateSingleRequestsAndEmptyFiles) {
    const std::string content = pattern(BLOCK + 5, 2);
    const std::string unknown = open(R"({"name":"late.bin","mimeType":"text/plain"})");
    EXPECT_EQ(range(chunk(unknown, content, 0, BLOCK, "*")), "bytes=0-262143");
    // The total of 262,149 first appears here; with these 5 bytes everything is present and the
    // file is made.
    const DriveAnswer done = chunk(unknown, content, BLOCK, 5, std::to_string(content.size()));
    EXPECT_EQ(done.status, 200);
    EXPECT_EQ(done.json["mimeType"], "text/plain");  // default fields

    // Without a Content-Range the body is taken as the whole file, even though it is not whole
    // blocks.
    const DriveAnswer single = put(open(), content, "");
    ASSERT_EQ(single.status, 200);
    EXPECT_TRUE(stored_content(single.json["id"]) == content);

    const std::string empty_session = open(R"({"name":"empty"})", {{"fields", "size,md5Checksum"}});
    // Two ways to an empty file: an empty body without a range, and a status query whose total of
    // 0 is already reached.
    EXPECT_EQ(put(empty_session, "", "").json, Json::parse(R"({"md5Checksum":"d41d8cd98f00b204e9800998ecf8427e","size":"0"})"));
    EXPECT_EQ(put(open(R"({"name":"e2"})", {{"fields", "size"}}), "", "bytes */0").json, Json::parse(R"({"size":"0"})"));

    // "All bytes sent" status query with the total finishes an upload whose total was unknown.
    const std::string blocks = open();
    // With "*" as the total, the fake cannot tell that this block is the last, so the session
    // stays open.
    chunk(blocks, content, 0, BLOCK, "*");
    EXPECT_EQ(put(blocks, "", "bytes */" + std::to_string(BLOCK)).status, 200);
}

TEST_F(DriveUploadTest, AQuotaRefusalAtTheLastByteLeavesTheUploadToFinishLater) {
    const std::string content = pattern(1000, 3);
    // Opened before the quota is set and without an announced length, so the refusal can only come
    // once the bytes have arrived.
    const std::string session = open(R"({"name":"late.bin"})", {{"fields", "size,md5Checksum"}});
    // 500 bytes are left of 10,000, too few for the 1000 about to be sent.
    drive_.set_storage_quota("10000", "9500");
    const DriveAnswer refused = put(session, content, "bytes 0-999/1000");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.reason(), "storageQuotaExceeded");
    // Room made: the status query that finds every byte there finishes the file.
    drive_.set_storage_quota(std::nullopt, "9500");
    // The query carries no content, so a 200 with the right digest proves that the refused
    // request's bytes were kept, although 1000 bytes are less than a block.
    const DriveAnswer done = put(session, "", "bytes */1000");
    EXPECT_EQ(done.status, 200);
    EXPECT_EQ(done.json, Json::parse(R"({"md5Checksum":")" + md5_hex(content) + R"(","size":"1000"})"));
}

TEST_F(DriveUploadTest, No308HeaderTurnsIncompleteAnswersInto200WithAnOverride) {
    const std::string content = pattern(2 * BLOCK);
    const std::string session = open();
    // The open total keeps the upload unfinished. With this header the 308 moves into the override
    // header, while the Range is reported as usual.
    const DriveAnswer answer = put(session, content.substr(0, BLOCK), "bytes 0-262143/*", {{"X-GUploader-No-308", "yes"}});
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.raw.header("X-HTTP-Status-Code-Override").value_or(""), "308");
    EXPECT_EQ(range(answer), "bytes=0-262143");
}

TEST_F(DriveUploadTest, ExpiredAndUnknownSessionsAreGone) {
    const std::string session = open();
    drive_.expire_upload_sessions();
    EXPECT_EQ(put(session, "", "bytes */*").status, 404);
    // The setting applies to requests made after it, so the session that just answered 404 now
    // answers 410. An id that was never issued gets the same status.
    drive_.configure([](FakeDriveOptions& options) { options.expired_session_status = 410; });
    EXPECT_EQ(put(session, "", "bytes */*").status, 410);
    const auto upload = drive_.base_url() + "/upload/drive/v3/files?uploadType=resumable&upload_id=AEnB2UnoSuchSession";
    EXPECT_EQ(put(upload, "x", "bytes 0-0/1").status, 410);

    // Expiry follows the clock: a session older than its lifetime is gone.
    drive_.configure([](FakeDriveOptions& options) {
        options.expired_session_status = 404;
        // A negative lifetime makes a session too old as soon as it is opened, so the test need
        // not wait.
        options.session_lifetime_seconds = -1;
    });
    EXPECT_EQ(put(open(), "", "bytes */*").status, 404);
}

// Where the default mode trims a ragged chunk to whole blocks, strict mode refuses it. The refusal
// leaves the session usable from byte 0, and the last 10 bytes are accepted because they reach the
// total.
TEST_F(DriveUploadTest, StrictModeRefusesChunksOfPartBlocks) {
    drive_.configure([](FakeDriveOptions& options) { options.strict_chunk_multiple = true; });
    const std::string content = pattern(BLOCK + 10);
    const std::string session = open();
    EXPECT_EQ(chunk(session, content, 0, 1000, std::to_string(content.size())).status, 400);
    EXPECT_EQ(chunk(session, content, 0, BLOCK, std::to_string(content.size())).status, 308);
    EXPECT_EQ(chunk(session, content, BLOCK, 10, std::to_string(content.size())).status, 200);
}

TEST_F(DriveUploadTest, NewContentForAnExistingFileKeepsItsIdAndMetadataChanges) {
    const auto id = drive_.add_file("doc.txt", "root", "old", "text/plain");
    const auto other = drive_.add_folder("Other");
    // The new parents go in the query and the new name in the body, both when the session opens;
    // the answer to the finished upload must show them together with the new content.
    const DriveAnswer opened =
        call("PATCH", "/upload/drive/v3/files/" + id,
             {{"uploadType", "resumable"}, {"addParents", other}, {"removeParents", "root"}, {"fields", "id,name,size,parents,md5Checksum"}},
             R"({"name":"doc v2.txt"})");
    ASSERT_EQ(opened.status, 200) << opened.raw.body;
    // No Content-Range, so this one request replaces the whole content.
    const DriveAnswer done = put(opened.raw.header("Location").value_or(""), "new content", "");
    ASSERT_EQ(done.status, 200) << done.raw.body;
    EXPECT_EQ(done.json, Json::parse(R"({"id":")" + id + R"(","name":"doc v2.txt","parents":[")" + other +
                                     R"("],"md5Checksum":")" + md5_hex("new content") + R"(","size":"11"})"));
    EXPECT_EQ(stored_content(id), "new content");

    // PUT opens a session too; a Docs Editors file takes no content.
    EXPECT_EQ(call("PUT", "/upload/drive/v3/files/" + id, {{"uploadType", "resumable"}}).status, 200);
    const auto doc = drive_.add_workspace_file("Doc", "root", "application/vnd.google-apps.document");
    EXPECT_EQ(call("PATCH", "/upload/drive/v3/files/" + doc, {{"uploadType", "resumable"}}).status, 400);
}

TEST_F(DriveUploadTest, LargeUploadsStreamToDiskWithTheirMd5) {
    const std::string content = pattern(12 * 1024 * 1024 + 3, 5);
    const std::string session = open(R"({"name":"large.bin"})", {{"fields", "id,md5Checksum,size"}});
    // 5 MiB are exactly 20 blocks, so nothing is trimmed from the chunks before the last and the
    // loop can step by piece without reading the Range. The 12,582,915 bytes go out as two full
    // pieces and one of 2,097,155.
    const size_t piece = 5 * 1024 * 1024;
    DriveAnswer last;
    for (size_t first = 0; first < content.size(); first += piece) {
        last = chunk(session, content, first, std::min(piece, content.size() - first), std::to_string(content.size()));
    }
    ASSERT_EQ(last.status, 200);
    EXPECT_EQ(last.json["md5Checksum"], md5_hex(content));
    EXPECT_EQ(last.json["size"], std::to_string(content.size()));
    EXPECT_TRUE(stored_content(last.json["id"]) == content);
    const auto recorded = drive_.requests();
    // The newest request is still the last chunk, because stored_content reads the disk without a
    // request. Its length is the remainder, 2,097,155.
    EXPECT_EQ(recorded.back().body_length, content.size() % piece);
    EXPECT_EQ(recorded.back().body, "");  // media is not kept in memory
}

// A client on its own thread sends its body very slowly while the test stops the server. The stop
// must cut the connection instead of waiting for the body; gave_up tells the two apart.
TEST_F(DriveUploadTest, StoppingDoesNotWaitForAClientThatTricklesItsBody) {
    const std::string session = open();
    // Declared before the thread that uses them: if an ASSERT returns early, the jthread's
    // destructor joins the client while both flags still exist.
    std::atomic<bool> stopped{false}, gave_up{false};
    std::jthread client = start_named_thread("trickling-client", [&](std::stop_token) {
        core::http::HttpSession http;
        core::http::Request request;
        request.method = "PUT";
        request.url = session;
        request.headers = {{"Authorization", std::string("Bearer ") + TOKEN},
                           {"Content-Range", "bytes 0-999999/1000000"}};
        // At a byte every 0.02 seconds the announced million would take over five hours, so the
        // body cannot be complete before the stop.
        request.body_length = 1'000'000;
        const double give_up_at = clock::now() + 30;
        // A byte now and then, well inside the server's read timeout, until the server
        // has stopped (or, should stop() wait for the body, until the client gives up).
        request.body_source = [&](char* buffer, std::size_t) -> std::size_t {
            clock::sleep_for(0.02);
            if (stopped) return 0;
            if (clock::now() > give_up_at) {
                gave_up = true;
                return 0;
            }
            buffer[0] = 'x';
            return 1;
        };
        // The request can only end in a transport error: the server drops the connection or the
        // body stops early.
        EXPECT_THROW(http.perform(request), core::http::TransportError);
    });
    // The PUT must appear in the log while its body is still arriving; stopping before that would
    // not test an upload in progress.
    const auto receiving = [this] {
        const auto log = drive_.requests();
        return std::any_of(log.begin(), log.end(), [](const RecordedRequest& r) { return r.method == "PUT"; });
    };
    clock::sleep_for(30, receiving);
    ASSERT_TRUE(receiving());

    drive_.stop();
    // Set only after stop() has returned. Were stop() to wait for the body, the client would reach
    // its 30 seconds first and set gave_up.
    stopped = true;
    // Joined before gave_up is read, so the client can no longer change it.
    client.join();
    EXPECT_FALSE(gave_up);
}

// Rebuilds the header's text from the parsed values, with "*" for a missing span or total, so one
// string checks all three numbers. The refused forms are "=" for the space, a missing end, a
// negative start, a missing total and an empty header.
TEST(ContentRangeTest, ParsesTheFormsClientsSend) {
    const std::tuple<std::string, bool, std::string> cases[] = {
        {"bytes 0-262143/2000000", true, "0-262143/2000000"},
        {"bytes 0-262143/*", true, "0-262143/*"},
        {"bytes */2000000", true, "*/2000000"},
        {"bytes */*", true, "*/*"},
        {"bytes=0-1/2", false, ""},
        {"bytes 0-/*", false, ""},
        {"bytes -1-2/3", false, ""},
        {"bytes 1-2", false, ""},
        {"", false, ""},
    };
    for (const auto& [text, valid, shown] : cases) {
        const auto range = parse_content_range(text);
        EXPECT_EQ(range.has_value(), valid) << text;
        if (!range) continue;
        // A span is present or absent as a whole, so checking first is enough before last is read.
        const std::string span = range->first ? std::to_string(*range->first) + "-" + std::to_string(*range->last) : "*";
        EXPECT_EQ(span + "/" + (range->total ? std::to_string(*range->total) : "*"), shown);
    }
}

}  // namespace
}  // namespace carrowen::fakes
