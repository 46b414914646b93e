// Scripted faults are how the engine tests make Drive misbehave; each must reach our own
// HTTP client exactly as a real failure would (a status, a dropped connection, a slow or
// short body).

#include <future>

#include "base/clock.h"
#include "core/http/http_client.h"
#include "tests/fakes/content_digest.h"
#include "tests/fakes/tests/drive_test_client.h"

namespace carrowen::fakes {
namespace {

using core::http::TransportError;
using Params = core::http::Params;

// Each test sets a fault on drive_ and then sends requests through session_, which keeps its
// connection between calls. An nth count starts when the fault is set: several tests ask for the
// first match after matching requests have already gone by.
class DriveFaultsTest : public DriveTest {
protected:
    // curl sends a request again, once, when a kept connection dies before any answer
    // (it cannot tell that from a server closing an idle connection); on a fresh
    // connection the drop reaches the caller.
    void fresh_connection() { session_.reset_connections(); }

    // Builds the request without sending it, so that a test can add an on_body callback and see
    // the pieces as they arrive.
    core::http::Request media_request(const std::string& id, Params headers = {}) {
        core::http::Request request;
        request.url = drive_.base_url() + "/drive/v3/files/" + id + "?alt=media";
        headers.emplace_back("Authorization", std::string("Bearer ") + TOKEN);
        request.headers = std::move(headers);
        return request;
    }
};

// Each round sends one request that must not count and one that must. The fault is set for the
// second listing, which is the fourth request in all, so 429 stands at index 3 and the listings
// after it succeed.
TEST_F(DriveFaultsTest, TheNthMatchingRequestFailsOnce) {
    drive_.fault_nth("GET", "/drive/v3/files", 2, DriveFault::rate_limited(5));
    std::vector<long> statuses;
    for (int i = 0; i < 4; ++i) {
        statuses.push_back(call("GET", "/drive/v3/about", {{"fields", "user"}}).status);  // not counted
        const DriveAnswer listed = list({});
        statuses.push_back(listed.status);
        if (listed.status == 429) {
            EXPECT_EQ(listed.raw.header("Retry-After").value_or(""), "5");
            EXPECT_EQ(listed.reason(), "rateLimitExceeded");
            EXPECT_EQ(listed.json["error"]["errors"][0]["domain"], "usageLimits");
        }
    }
    EXPECT_EQ(statuses, (std::vector<long>{200, 200, 200, 429, 200, 200, 200, 200}));
}

// Covers both ways a repeating fault ends: cleared by the test, or used up by its count.
TEST_F(DriveFaultsTest, EveryMatchingRequestFailsUntilClearedOrCountedOut) {
    const auto id = drive_.add_file("a.bin", "root", "abc");
    // The third part narrows the match to a query, so metadata requests for the same path go
    // through.
    drive_.fault_every({"GET", "/drive/v3/files/.*", "alt=media"}, DriveFault::download_quota_exceeded());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(call("GET", "/drive/v3/files/" + id, {{"alt", "media"}}).reason(), "downloadQuotaExceeded");
        EXPECT_EQ(call("GET", "/drive/v3/files/" + id).status, 200);  // metadata is not media
    }
    drive_.clear_faults();
    EXPECT_EQ(call("GET", "/drive/v3/files/" + id, {{"alt", "media"}}).raw.body, "abc");

    // The empty method does not keep the fault from GET requests. Its count of 2 is spent on two
    // listings, and the third gets 200.
    drive_.fault_every("", "/drive/v3/.*", DriveFault::html_page(502), 2);
    const DriveAnswer html = list({});
    EXPECT_EQ(html.status, 502);
    EXPECT_NE(html.raw.header("Content-Type").value_or("").find("text/html"), std::string::npos);
    EXPECT_EQ(list({}).status, 502);
    EXPECT_EQ(list({}).status, 200);
    drive_.fault_nth("", "/drive/v3/.*", 1, DriveFault::html_page(408));
    EXPECT_NE(list({}).raw.body.find("<title>Error 408 (Request Timeout)!!1</title>"), std::string::npos);

    // The narrower condition is left out here, so the path alone has to match the media request.
    drive_.fault_every("GET", "/drive/v3/files/.*", DriveFault::cannot_download(), 1);
    EXPECT_EQ(call("GET", "/drive/v3/files/" + id, {{"alt", "media"}}).reason(), "cannotDownloadFile");
}

TEST_F(DriveFaultsTest, ADownloadCutShortIsATransportErrorAfterTheFirstBytes) {
    const std::string content(200'000, 'z');
    const auto id = drive_.add_file("cut.bin", "root", content);
    drive_.fault_nth({"GET", "/drive/v3/files/.*", "alt=media"}, 1, DriveFault::broken_response(50'000));
    list({});  // a kept connection: a cut after some bytes is not retried
    std::string received;
    auto request = media_request(id);
    // Returning true lets the transfer go on, so a stop at 50,000 bytes comes from the server's
    // cut and not from this callback.
    request.on_body = [&](const core::http::HttpResponse& head, std::string_view chunk) {
        EXPECT_EQ(head.status, 200);
        received.append(chunk);
        return true;
    };
    EXPECT_THROW(session_.perform(request), TransportError);
    // The bytes before the cut were handed over before the exception, so a caller may already have
    // stored them.
    EXPECT_EQ(received.size(), 50'000u);
    // The connection is gone, not poisoned: the next download is whole.
    request.on_body = nullptr;
    EXPECT_EQ(session_.perform(request).body.size(), content.size());
}

TEST_F(DriveFaultsTest, ARangeIgnoredAndASlowBodyStillDeliverTheBytes) {
    std::string content(20'000, '\0');
    // The pattern repeats every 251 bytes, which does not divide the 1000-byte pieces, so lost or
    // swapped pieces would change the content.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 251);
    const auto id = drive_.add_file("slow.bin", "root", content);

    drive_.fault_nth({"GET", "/drive/v3/files/.*", "alt=media"}, 1, DriveFault::range_ignored());
    // An honoured range would give 206 and 100 bytes. Here all 20,000 come with 200, and a client
    // that appended them at offset 100 would corrupt its file.
    const auto whole = session_.perform(media_request(id, {{"Range", "bytes=100-199"}}));
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body.size(), content.size());
    EXPECT_FALSE(whole.header("Content-Range").has_value());

    // 20,000 bytes in pieces of 1000 make 20 pieces with 0.01 seconds after each, about 0.2
    // seconds of clock time.
    drive_.fault_nth({"GET", "/drive/v3/files/.*", "alt=media"}, 1, DriveFault::slow_body(0.01, 1000));
    int pieces = 0;
    std::string received;
    auto request = media_request(id);
    request.on_body = [&](const core::http::HttpResponse&, std::string_view chunk) {
        ++pieces;
        received.append(chunk);
        return true;
    };
    session_.perform(request);
    EXPECT_TRUE(received == content);
    // The bound is far below 20 because the client may receive several pieces in one chunk.
    EXPECT_GE(pieces, 3);  // dribbled (20 pieces), not sent at once
}

// Two cuts look the same to the caller, yet only the second leaves a folder behind. A client
// cannot tell from the exception whether its request took effect.
TEST_F(DriveFaultsTest, ARequestCutBeforeItsEndTakesNoEffect) {
    // Five bytes reach the fake, just the start of the JSON.
    drive_.fault_nth("POST", "/drive/v3/files", 1, DriveFault::broken_request(5));
    const std::string body = R"({"name":"Cut","mimeType":"application/vnd.google-apps.folder"})";
    // The fault fires once. On a kept connection curl's own repeat would succeed, so nothing would
    // be thrown and the folder would exist.
    fresh_connection();
    EXPECT_THROW(call("POST", "/drive/v3/files", {}, body), TransportError);
    EXPECT_TRUE(ids(list({{"q", "name = 'Cut'"}})).empty());

    // Cut after the whole body: Drive acted, the answer is lost.
    drive_.fault_nth("POST", "/drive/v3/files", 1, DriveFault::broken_request(body.size()));
    fresh_connection();
    EXPECT_THROW(call("POST", "/drive/v3/files", {}, body), TransportError);
    // Exactly one folder: the cut request created it, and no hidden repeat made a second.
    EXPECT_EQ(ids(list({{"q", "name = 'Cut'"}})).size(), 1u);
}

// Follows one resumable upload through a cut, a short store and its completion, then repeats the
// cut with rounding off. The client has to continue from the Range the server reports, not from
// what it sent.
TEST_F(DriveFaultsTest, AnUploadChunkCutMidwayKeepsWhatArrivedInWholeBlocks) {
    const std::string content(600'000, 'u');
    const DriveAnswer opened = call("POST", "/upload/drive/v3/files", {{"uploadType", "resumable"}}, "{}");
    const std::string session = opened.raw.header("Location").value_or("");
    auto put = [&](const std::string& bytes, const std::string& range) {
        return call_url("PUT", session, bytes, {{"Content-Range", range}, {"Content-Type", "application/octet-stream"}});
    };

    drive_.fault_nth("PUT", "/upload/drive/v3/files", 1, DriveFault::broken_request(300'000));
    fresh_connection();
    EXPECT_THROW(put(content, "bytes 0-599999/600000"), TransportError);
    const DriveAnswer status = put("", "bytes */600000");
    EXPECT_EQ(status.status, 308);
    // 300,000 bytes arrived, but only one whole block of 262,144 is kept. The Range names the last
    // byte, hence 262143.
    EXPECT_EQ(status.raw.header("Range").value_or(""), "bytes=0-262143");
    EXPECT_EQ(drive_.upload_sessions().at(0).stored, 262'144u);

    // A 308 that keeps less than was sent.
    drive_.fault_nth("PUT", "/upload/drive/v3/files", 1, DriveFault::short_store(1000));
    // 262,144 bytes are sent and 1000 of them kept: 262,144 + 1000 = 263,144 stored, so the last
    // byte is 263143.
    const DriveAnswer short_kept = put(content.substr(262'144, 262'144), "bytes 262144-524287/600000");
    EXPECT_EQ(short_kept.raw.header("Range").value_or(""), "bytes=0-263143");

    // Resumes at the first byte not stored. Going on from 524,288, where the last chunk ended,
    // would leave a gap.
    const DriveAnswer done = put(content.substr(263'144), "bytes 263144-599999/600000");
    ASSERT_EQ(done.status, 200) << done.raw.body;
    // The checksum of the whole file shows that no byte was lost or doubled where the chunks meet.
    EXPECT_EQ(drive_.file(done.json["id"])->at("md5Checksum"), md5_hex(content));

    // Without rounding the cut chunk keeps every byte that arrived.
    drive_.configure([](FakeDriveOptions& options) { options.round_down_chunks = false; });
    const std::string second =
        call("POST", "/upload/drive/v3/files", {{"uploadType", "resumable"}}, "{}").raw.header("Location").value_or("");
    drive_.fault_nth("PUT", "/upload/drive/v3/files", 1, DriveFault::broken_request(300'000));
    fresh_connection();
    EXPECT_THROW(call_url("PUT", second, content, {{"Content-Range", "bytes 0-599999/600000"}, {"Content-Type", "x/y"}}),
                 TransportError);
    // All 300,000 bytes that arrived count now, so the last one is 299999.
    EXPECT_EQ(call_url("PUT", second, "", {{"Content-Range", "bytes */600000"}}).raw.header("Range").value_or(""),
              "bytes=0-299999");
}

// The upload looks successful by status and size; only the checksum gives the damage away.
TEST_F(DriveFaultsTest, AStoredCopyThatDiffersReportsAnotherChecksum) {
    const std::string content = "the bytes as sent";
    // The fields are chosen when the session opens, and the answer to the final PUT carries them.
    const std::string session = call("POST", "/upload/drive/v3/files", {{"uploadType", "resumable"}, {"fields", "id,md5Checksum,size"}}, "{}")
                                    .raw.header("Location")
                                    .value_or("");
    drive_.fault_nth("PUT", "/upload/drive/v3/files", 1, DriveFault::checksum_mismatch());
    const DriveAnswer done = call_url("PUT", session, content, {{"Content-Type", "text/plain"}});
    ASSERT_EQ(done.status, 200);
    EXPECT_NE(done.json["md5Checksum"], md5_hex(content));
    EXPECT_EQ(done.json["size"], std::to_string(content.size()));
    const DriveAnswer download = call("GET", "/drive/v3/files/" + done.json["id"].get<std::string>(), {{"alt", "media"}});
    // The download matches the reported checksum, so the stored bytes themselves differ and not
    // just the number in the answer.
    EXPECT_EQ(md5_hex(download.raw.body), done.json["md5Checksum"]);
}

// Sends one request with a good token and a scripted fault, and one with a token the fake does not
// know, then holds both answers to the same expectations. This keeps the scripted refusal from
// drifting away from the fake's own.
TEST_F(DriveFaultsTest, AScripted401IsTheRefusalOfAnExpiredToken) {
    drive_.fault_nth("GET", "/drive/v3/files", 1, DriveFault::invalid_credentials());
    const DriveAnswer scripted = list({});
    const DriveAnswer refused = drive_request(session_, "GET", drive_.base_url() + "/drive/v3/files", "ya29.unknown");
    for (const DriveAnswer* answer : {&scripted, &refused}) {
        EXPECT_EQ(answer->status, 401);
        EXPECT_EQ(answer->raw.header("WWW-Authenticate").value_or(""),
                  R"(Bearer realm="https://accounts.google.com/", error="invalid_token")");
        EXPECT_EQ(answer->json["error"]["errors"][0], Json::parse(R"({"message":"Invalid Credentials","domain":"global",
            "reason":"authError","location":"Authorization","locationType":"header"})"));
    }
    // Compares the whole bodies, which also covers the fields not named above.
    EXPECT_EQ(scripted.json, refused.json);
}

TEST_F(DriveFaultsTest, TheHookRunsOutsideTheFakesLockSoItMayCallTheFake) {
    // Calls into the fake from the hook run on another thread, so a hook left under the
    // fake's lock shows as a call that cannot finish rather than a test that never ends.
    std::future<void> pending;
    bool finished = false;
    // The hook runs while the fake serves the request, and returning nullopt lets that request go
    // on as usual.
    drive_.set_fault_hook([&](const RecordedRequest& request) -> std::optional<DriveFault> {
        if (request.path != "/drive/v3/about") return std::nullopt;
        pending = std::async(std::launch::async, [this] { drive_.set_storage_quota("2000", "2000"); });
        const auto done = [&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
        // Waits up to 20 seconds but ends as soon as the call is done. If the fake held its lock
        // around the hook, the call could finish only after the hook returned, and finished would
        // stay false.
        clock::sleep_for(20, done);
        finished = done();
        return std::nullopt;
    });
    const DriveAnswer about = call("GET", "/drive/v3/about", {{"fields", "storageQuota"}});
    // The call on the other thread uses the fixture, so it must be over before the test ends.
    pending.wait();
    EXPECT_TRUE(finished);
    // The new limit is in this very answer, so the hook ran before the answer was built.
    EXPECT_EQ(about.json["storageQuota"]["limit"], "2000");
}

// Sets a repeating fault and a hook that both apply to the same listing; the hook's error is the
// one that arrives.
TEST_F(DriveFaultsTest, TheHookComesFirstAndFailNextStillWorks) {
    drive_.fault_every("GET", "/drive/v3/files", DriveFault::backend_error());
    drive_.set_fault_hook([](const RecordedRequest& request) -> std::optional<DriveFault> {
        if (request.value("q") == "hooked") return DriveFault::user_rate_limited();
        return std::nullopt;
    });
    EXPECT_EQ(list({{"q", "hooked"}}).reason(), "userRateLimitExceeded");
    // The hook returns nullopt for a listing without that query, and the repeating fault then
    // applies.
    EXPECT_EQ(list({}).status, 503);
    drive_.clear_faults();
    // One failure for this path, so the first listing fails and the second succeeds.
    drive_.fail_next(DriveFault::storage_quota_exceeded(), 1, "/drive/v3/files");
    EXPECT_EQ(list({}).reason(), "storageQuotaExceeded");
    EXPECT_EQ(list({}).status, 200);
}

}  // namespace
}  // namespace carrowen::fakes
