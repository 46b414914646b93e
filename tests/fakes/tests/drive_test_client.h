#pragma once
// A fake Drive with an accepted token and a client that calls it through our HTTP client,
// for the tests of the fake itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "core/http/http_client.h"
#include "core/http/http_response.h"
#include "tests/fakes/fake_drive.h"

namespace carrowen::fakes {

using Json = nlohmann::ordered_json;

struct DriveAnswer {
    long status = 0;
    Json json;  // null when the body is not JSON
    core::http::HttpResponse raw;

    std::string reason() const {
        return json.is_object() && json.contains("error") ? json["error"]["errors"][0].value("reason", "") : "";
    }
};

// Sends a request with `token`; a body goes as JSON unless `headers` name another
// Content-Type.
inline DriveAnswer drive_request(core::http::HttpSession& session, const std::string& method, const std::string& url,
                                 const std::string& token, const std::string& body = {},
                                 core::http::Params headers = {}) {
    core::http::Request request;
    request.method = method;
    request.url = url;
    const bool typed = std::any_of(headers.begin(), headers.end(), [](const auto& header) {
        return core::http::header_name_equal(header.first, "Content-Type");
    });
    headers.emplace_back("Authorization", "Bearer " + token);
    if (!body.empty() && !typed) headers.emplace_back("Content-Type", "application/json; charset=UTF-8");
    request.headers = std::move(headers);
    request.body = body;
    // Whole exports and media of the fake's tests are kept in memory here (the engines
    // stream theirs); beyond the 10 MiB export limit, so that limit is what is tested.
    request.max_body_bytes = 64ull * 1024 * 1024;
    DriveAnswer answer;
    answer.raw = session.perform(request);
    answer.status = answer.raw.status;
    answer.json = Json::parse(answer.raw.body, nullptr, false);
    if (answer.json.is_discarded()) answer.json = nullptr;
    return answer;
}

class DriveTest : public ::testing::Test {
protected:
    static constexpr const char* TOKEN = "ya29.fake-drive-test";

    DriveTest() { drive_.accept_token(TOKEN); }
    void SetUp() override { drive_.start(); }

    DriveAnswer call(const std::string& method, const std::string& path, const core::http::Params& query = {},
                     const std::string& body = {}, core::http::Params headers = {}) {
        return call_url(method, core::http::build_url(drive_.base_url() + path, query), body, std::move(headers));
    }

    // A request to a full address (an upload session's, say).
    DriveAnswer call_url(const std::string& method, const std::string& url, const std::string& body = {},
                         core::http::Params headers = {}) {
        return drive_request(session_, method, url, TOKEN, body, std::move(headers));
    }

    DriveAnswer list(core::http::Params query) { return call("GET", "/drive/v3/files", query); }

    // Ids of the files of a list answer, in order.
    static std::vector<std::string> ids(const DriveAnswer& answer) {
        std::vector<std::string> out;
        for (const auto& file : answer.json.value("files", Json::array())) out.push_back(file.value("id", ""));
        return out;
    }

    FakeDrive drive_;
    core::http::HttpSession session_;
};

}  // namespace carrowen::fakes
