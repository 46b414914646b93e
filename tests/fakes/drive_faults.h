#pragma once
// Scripted failures of the fake Drive. A fault is either an error answer (a status with
// Drive's JSON error body, or an HTML page) or a way of serving the request badly: the
// connection dropped part-way through the request or the answer, an answer dribbled
// slowly, an upload chunk only partly kept, a Range ignored, a stored copy that does not
// match what was sent.
//
// A script says which requests get which fault:
//   drive.fault_nth({"PUT", "/upload/drive/v3/files"}, 2, DriveFault::broken_request(100'000));
//   drive.fault_every({"GET", "/drive/v3/files/.*", "alt=media"}, DriveFault::slow_body(0.5));
//   drive.clear_faults();
//
// A connection dropped before any answer on a kept (reused) connection is sent again
// once by curl, as it cannot tell it from an idle connection the server closed: such a
// fault then needs to cover two requests, or the client a fresh connection. The re-sent
// request counts as a matching request of its own. A body curl streams from a source
// cannot be sent again: that request fails with a rewind error instead.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/fakes/drive_error.h"
#include "tests/fakes/recorded_request.h"
#include "tests/fakes/response_stream.h"

namespace carrowen::fakes {

struct DriveFault {
    int status = 503;
    std::string reason = "backendError";
    std::string message = "Backend Error";
    std::string domain = "global";
    std::optional<int> retry_after{};
    bool html = false;  // front-end style HTML page instead of JSON

    // Any of these serves the request (badly) instead of answering the error above.
    // Stop reading the request body after this many bytes and drop the connection without
    // an answer; an upload keeps what arrived (rounded down like any chunk). With the
    // whole body read, the request takes effect and only the answer is lost.
    std::optional<std::uint64_t> cut_request_after{};
    // Send the status, headers and this many body bytes, then drop the connection.
    std::optional<std::uint64_t> cut_response_after{};
    // Send the answer body in pieces of `slow_piece` bytes with `slow_delay` seconds (clock
    // time) between them.
    double slow_delay = 0;
    std::size_t slow_piece = 16 * 1024;
    // An upload chunk keeps at most this many of its bytes (the 308 reports less).
    std::optional<std::uint64_t> store_at_most{};
    // A media download answers 200 with the whole body whatever Range asked.
    bool ignore_range = false;
    // The upload completes, but the stored copy differs from the bytes sent, so the
    // md5Checksum (and later downloads) do not match them.
    bool corrupt_stored_copy = false;
    // A media download sends bytes that differ from the stored file (every byte flipped),
    // as a copy damaged on the way would.
    bool corrupt_body = false;

    bool is_error() const;
    ResponseShaping shaping() const;

    static DriveFault from(const DriveApiError& error);
    static DriveFault error(int status, std::string reason, std::string message, std::string domain = "global");
    static DriveFault html_page(int status);
    static DriveFault rate_limited(std::optional<int> retry_after = std::nullopt);        // 429
    static DriveFault user_rate_limited();                                                // 403 userRateLimitExceeded
    static DriveFault backend_error(std::optional<int> retry_after = std::nullopt);       // 503
    static DriveFault invalid_credentials();      // 401 authError, as for an expired token
    static DriveFault download_quota_exceeded();  // 403 downloadQuotaExceeded
    static DriveFault cannot_download();          // 403 cannotDownloadFile
    static DriveFault storage_quota_exceeded();   // 403 storageQuotaExceeded
    static DriveFault broken_request(std::uint64_t after_bytes);
    static DriveFault broken_response(std::uint64_t after_bytes);
    static DriveFault slow_body(double delay_seconds, std::size_t piece_bytes = 16 * 1024);
    static DriveFault short_store(std::uint64_t kept_bytes);
    static DriveFault range_ignored();
    static DriveFault checksum_mismatch();
    static DriveFault corrupt_body_sent();
};

// Which requests a scripted fault applies to.
struct RequestMatch {
    std::string method;         // "" for any
    std::string path = ".*";    // regular expression over the whole path (no query)
    std::string query;          // regular expression searched in the raw query text ("" for any)
};

class FaultScript {
public:
    // The `nth` (from 1) request from now on that matches gets `fault`, once.
    void add_nth(const RequestMatch& match, int nth, DriveFault fault);
    // Every matching request gets `fault`: the next `times` ones, or (times < 0) until cleared.
    void add_every(const RequestMatch& match, DriveFault fault, int times);
    void clear();
    // The fault for `request` (counting it), if any.
    std::optional<DriveFault> decide(const RecordedRequest& request);

private:
    struct Rule {
        std::string method;
        std::regex path;
        std::optional<std::regex> query;
        int skip = 0;       // matching requests to let through first
        int remaining = 0;  // faults left; < 0 for unlimited
        DriveFault fault;
    };
    std::vector<Rule> rules_;
};

// The answer of an error fault.
void send_fault(httplib::Response& res, const DriveFault& fault);

}  // namespace carrowen::fakes
