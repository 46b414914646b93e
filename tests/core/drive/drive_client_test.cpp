// DriveClient against the fake Drive: what it sends, and how Drive's answers and
// errors come back.

#include "core/drive/drive_client.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/fakes/fake_drive.h"
#include "tests/fakes/fake_oauth.h"
#include "tests/fakes/loopback_server.h"

namespace carrowen::core::drive {
namespace {

using fakes::FakeDrive;
using fakes::FakeOAuth;

// Connects a DriveClient to a fake Drive that works with the tokens of a fake OAuth server. The
// client gets its token from a callback that reads token_ at the time of the call, so a test
// changes the token simply by assigning to token_. Members are destroyed in reverse order, so
// client_ goes before the session and the fakes it uses.
class DriveClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        oauth_.start();
        drive_.start();
        token_ = oauth_.issue_tokens({fakes::SCOPE_DRIVE_READONLY, fakes::SCOPE_DRIVE_FILE}).access_token;
        // Both fakes must be started and the token issued before this, because base_url() needs
        // the port. Counting inside the callback shows how often the client asks for a token.
        client_.emplace(session_, [this] { ++token_calls_; return token_; }, drive_.base_url());
    }

    FakeOAuth oauth_;
    FakeDrive drive_{&oauth_};
    http::HttpSession session_;
    std::string token_;
    int token_calls_ = 0;
    std::optional<DriveClient> client_;  // made once the fake has its port
};

TEST_F(DriveClientTest, AboutCarriesTheCurrentTokenAndTheFields) {
    const Json about = client_->about_get("user, storageQuota");
    EXPECT_EQ(about["user"]["emailAddress"], "ann@example.com");
    // Drive sends 64-bit numbers as JSON strings, and the client passes them on unconverted.
    EXPECT_EQ(about["storageQuota"]["limit"], "16106127360");
    const auto sent = drive_.requests().back();
    EXPECT_EQ(sent.header("Authorization").value_or(""), "Bearer " + token_);
    EXPECT_EQ(sent.value("fields"), "user, storageQuota");

    // The provider is asked on every call, so a refreshed token is used at once.
    oauth_.expire_access_tokens();
    // No on_unauthorized hook is set here, so the 401 goes straight to the caller without a second
    // attempt.
    EXPECT_THROW(client_->about_get("user"), DriveHttpError);
    token_ = oauth_.issue_tokens({fakes::SCOPE_DRIVE_FILE}).access_token;
    EXPECT_NO_THROW(client_->about_get("user"));
    // One for each about_get() call: the first success, the refused one and the one with the new
    // token.
    EXPECT_EQ(token_calls_, 3);
}

// A 401 asks the hook once; the call goes again only when the hook says the token
// changed, and a second 401 is the caller's error.
TEST_F(DriveClientTest, UnauthorizedAsksTheHookOnceAndRetriesOnce) {
    // The hook's answer and the token it leaves behind vary separately. In "refreshed, still
    // refused" the hook says yes but token_ is unchanged, so the retry is refused as well: two
    // requests, one question to the hook, and an error.
    struct Case {
        const char* name;
        bool hook_answer;
        bool new_token;  // the hook puts a token Drive accepts in place
        int requests;
        bool fails;
    };
    const std::vector<Case> cases = {
        {"refreshed", true, true, 2, false},
        {"refreshed, still refused", true, false, 2, true},
        {"nothing to refresh", false, false, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The "refreshed" row leaves a working token behind, so expiring it again makes the first
        // request of the next row fail with 401.
        oauth_.expire_access_tokens();
        std::vector<std::string> asked;
        client_->on_unauthorized = [&](const std::string& rejected) {
            asked.push_back(rejected);
            if (c.new_token) token_ = oauth_.issue_tokens({fakes::SCOPE_DRIVE_FILE}).access_token;
            return c.hook_answer;
        };
        // Copied now because the hook may replace token_ during the call, and the hook must be
        // given the token that was refused, not its successor.
        const std::string refused = token_;
        const size_t before = drive_.requests().size();
        if (c.fails) {
            try {
                client_->files_create(Json{{"name", "a"}});
                ADD_FAILURE() << "no error";
            } catch (const DriveHttpError& error) {
                EXPECT_EQ(error.status(), 401);
            }
        } else {
            EXPECT_NO_THROW(client_->files_create(Json{{"name", "a"}}));
        }
        // Comparing the whole list checks two things at once: the hook ran exactly once, and it
        // received the refused token.
        EXPECT_EQ(asked, std::vector<std::string>{refused});
        const auto requests = drive_.requests();
        // The fake keeps its requests across rows, so only the growth counts: with 4 before the
        // call, a refreshed one ends at 6 and an unrefreshed one at 5.
        ASSERT_EQ(requests.size() - before, static_cast<size_t>(c.requests));
        // After a refresh this is the new token, which shows that the retry asked the provider
        // again. In the other two rows token_ never changed.
        EXPECT_EQ(requests.back().header("Authorization").value_or(""), "Bearer " + token_);
        if (!c.fails) {
            // The retry must carry the full body again, or the file would be created without its
            // name.
            EXPECT_EQ(requests.back().body, R"({"name":"a"})");
        }
    }
}

TEST_F(DriveClientTest, EachMethodSendsItsRequestWithTheParametersInOrder) {
    // The spaces, quotes and comma in the values need encoding in the address and must come back
    // unchanged at the fake.
    const Params params = {{"supportsAllDrives", "true"}, {"fields", "id,name"}, {"q", "'a b' in parents"}};
    const Json metadata = {{"name", "Folder"}, {"mimeType", "application/vnd.google-apps.folder"}};
    // The path is written in encoded form and decoded before it is compared, and an empty body
    // stands for a method that sends none.
    struct Case {
        std::function<void()> call;
        std::string method, path, body;
    };
    const Case cases[] = {
        {[&] { client_->files_list(params); }, "GET", "/drive/v3/files", ""},
        {[&] { client_->files_get("1A/b c", params); }, "GET", "/drive/v3/files/1A%2Fb%20c", ""},
        {[&] { client_->files_create(metadata, params); }, "POST", "/drive/v3/files", metadata.dump()},
        {[&] { client_->files_update("1Ab", {{"trashed", true}}, params); }, "PATCH", "/drive/v3/files/1Ab",
         R"({"trashed":true})"},
        {[&] { client_->files_delete("1Ab", params); }, "DELETE", "/drive/v3/files/1Ab", ""},
        {[&] { client_->drives_list(params); }, "GET", "/drive/v3/drives", ""},
        {[&] { client_->drives_get("0AD", params); }, "GET", "/drive/v3/drives/0AD", ""},
    };
    for (const auto& c : cases) {
        // Most of these ids do not exist; a refusal still shows what was sent.
        try {
            c.call();
        } catch (const DriveHttpError&) {
        }
        const auto sent = drive_.requests().back();
        EXPECT_EQ(sent.method, c.method);
        // The fake reports paths decoded: "1A%2Fb%20c" in the table is compared as "1A/b c".
        EXPECT_EQ(sent.path, http::url_decode(c.path)) << c.path;
        EXPECT_EQ(sent.query, params) << c.path;
        EXPECT_EQ(sent.body, c.body) << c.path;
        if (!c.body.empty()) {
            // rfind with position 0 tests only the beginning, so a charset after the media type is
            // allowed.
            EXPECT_EQ(sent.header("Content-Type").value_or("").rfind("application/json", 0), 0u);
        }
    }
}

// An id is one path segment whatever it holds. Dots alone ("." or "..") would otherwise be
// folded into "this folder" or "the folder above", and a delete of ".." would reach
// another endpoint.
TEST_F(DriveClientTest, EveryCallTakingAnIdKeepsItOneSegment) {
    struct Call {
        std::string method, prefix;
        std::function<void(const std::string&)> run;
    };
    const Call calls[] = {
        {"GET", "/drive/v3/files/", [&](const std::string& id) { client_->files_get(id); }},
        {"PATCH", "/drive/v3/files/", [&](const std::string& id) { client_->files_update(id, {{"trashed", true}}); }},
        {"DELETE", "/drive/v3/files/", [&](const std::string& id) { client_->files_delete(id); }},
        {"GET", "/drive/v3/drives/", [&](const std::string& id) { client_->drives_get(id); }},
    };
    // Each id would mean something else if pasted in as it stands: "?" starts a query, "#" cuts
    // off the rest, and "%2e" would be decoded to a dot. The percent sign therefore has to be
    // encoded itself.
    for (const std::string id : {".", "..", "...", "../about", "./.", "a/b", "a?b=c&d", "x#y", "%2e", "a b"}) {
        for (const auto& call : calls) {
            SCOPED_TRACE(call.method + " " + call.prefix + id);
            const auto before = drive_.requests().size();
            // None of these ids exist; what matters is where the request went.
            try {
                call.run(id);
            } catch (const DriveHttpError&) {
            }
            const auto requests = drive_.requests();
            // Exactly one request must have gone out. This is an ASSERT because the lines below
            // would otherwise judge a request left by an earlier call.
            ASSERT_EQ(requests.size(), before + 1);
            EXPECT_EQ(requests.back().method, call.method);
            // For ".." the fake has to see "/drive/v3/files/.."; had the dots been folded, the
            // path would have ended at "/drive/v3/".
            EXPECT_EQ(requests.back().path, call.prefix + id);
        }
    }
}

TEST_F(DriveClientTest, ErrorsCarryStatusReasonMessageAndRetryAfter) {
    // The fault is what the fake answers with, and the other fields are what the exception should
    // make of it. They differ where a value changes form: the fault's number 30 comes back as the
    // text "30", and a missing header as nullopt rather than an empty string.
    struct Case {
        fakes::DriveFault fault;
        std::string reason, google_message;
        std::optional<std::string> retry_after;
    };
    const Case cases[] = {
        {{.status = 403, .reason = "userRateLimitExceeded", .message = "User rate limit exceeded.",
          .domain = "usageLimits"},
         "userRateLimitExceeded", "User rate limit exceeded.", std::nullopt},
        {{.status = 429, .reason = "rateLimitExceeded", .message = "Rate Limit Exceeded", .retry_after = 30},
         "rateLimitExceeded", "Rate Limit Exceeded", "30"},
        {{.status = 502, .html = true}, "", "", std::nullopt},
    };
    for (const auto& c : cases) {
        // The fault is set for the next request, so it has to be in place before the call.
        drive_.fail_next(c.fault);
        try {
            client_->about_get("user");
            ADD_FAILURE() << "no error for " << c.fault.status;
        } catch (const DriveHttpError& e) {
            EXPECT_STREQ(e.kind(), "DriveHttpError");
            EXPECT_EQ(e.status(), c.fault.status);
            EXPECT_EQ(e.reason(), c.reason);
            EXPECT_EQ(e.google_message(), c.google_message);
            EXPECT_EQ(e.retry_after(), c.retry_after);
            // The HTML answer yields neither reason nor message, so its body is the only detail
            // left and must be kept.
            EXPECT_FALSE(e.body().empty());
            // Only the start of the text is fixed, for example "HTTP 429: "; the rest may vary.
            EXPECT_EQ(std::string(e.what()).rfind("HTTP " + std::to_string(c.fault.status) + ": ", 0), 0u) << e.what();
        }
    }
}

TEST(DriveHttpErrorTest, ReadsBothBodyShapesOfGoogle) {
    struct Case {
        std::string body, reason, message;
    };
    // The reason comes from the first entry in errors when there is one, so the second row gives
    // "authError" although a status is present too. Without that list the status is used, as with
    // "RESOURCE_EXHAUSTED", and with neither the reason stays empty. The message is the outer one,
    // not the entry's "Invalid Credentials". An error that is a plain string, an HTML page or an
    // empty body must give empty fields without failing.
    const Case cases[] = {
        {R"({"error":{"errors":[{"domain":"global","reason":"notFound","message":"File not found: 1Abc."}],
             "code":404,"message":"File not found: 1Abc."}})",
         "notFound", "File not found: 1Abc."},
        {R"({"error":{"code":401,"message":"Request had invalid authentication credentials.",
             "errors":[{"message":"Invalid Credentials","domain":"global","reason":"authError"}],
             "status":"UNAUTHENTICATED"}})",
         "authError", "Request had invalid authentication credentials."},
        {R"({"error":{"code":429,"message":"Resource has been exhausted","status":"RESOURCE_EXHAUSTED"}})",
         "RESOURCE_EXHAUSTED", "Resource has been exhausted"},
        {R"({"error":{"code":500,"message":"x","errors":[]}})", "", "x"},
        {R"({"error":"invalid_grant"})", "", ""},
        {"<html><title>Error 408 (Request Timeout)!!1</title></html>", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        http::HttpResponse response;
        // The same status for all rows, whatever code the body names, because reason and message
        // are to come from the body alone.
        response.status = 404;
        response.body = c.body;
        const DriveHttpError error = drive_http_error(response);
        EXPECT_EQ(error.reason(), c.reason) << c.body;
        EXPECT_EQ(error.google_message(), c.message) << c.body;
    }
}

TEST(DriveClientGarbageTest, AnUnreadableSuccessIsAClearError) {
    std::string answer;
    fakes::LoopbackServer server("garbage-drive");
    // The handler holds a reference to answer, so one server can give a different body on each
    // pass of the loop. It sets no status, which makes every answer a 200.
    server.http().Get(".*", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(answer, "application/json");
    });
    server.start();
    http::HttpSession session;
    DriveClient client(session, [] { return std::string("t"); }, server.base_url());
    // Being valid JSON is not enough: "[1,2]" and the quoted text parse well but are not objects,
    // so they are refused like the empty, HTML and cut-off bodies.
    for (const char* body : {"", "<html>", "[1,2]", R"({"files": [)", "\"text\""}) {
        answer = body;
        EXPECT_THROW(client.files_list(), DriveResponseError) << body;
    }
}

}  // namespace
}  // namespace carrowen::core::drive
