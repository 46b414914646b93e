#pragma once
// The body of the request being served, read when the route wants it: whole for small
// JSON bodies, piece by piece for media, which goes straight to disk. A fault may cut it
// after some bytes; then the reader stops there as if the connection had broken.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <httplib.h>

namespace carrowen::fakes {

class RequestBody {
public:
    // `reader` is null for requests without a body (GET).
    RequestBody(const httplib::ContentReader* reader, std::optional<std::uint64_t> cut_after);

    // Feeds the body to `sink` in pieces. True when it arrived whole; false when the
    // connection broke, the fault cut it, or `sink` returned false.
    bool read(const std::function<bool(std::string_view)>& sink);
    // The whole body; throws DriveApiError for one longer than `limit`.
    std::string read_all(std::size_t limit);
    // Reads and drops the body when nobody read it, so the connection can carry the next
    // request. False when that is impossible (a read stopped part-way): the connection
    // must then close after the answer.
    bool drain();

    bool started() const { return started_; }
    // The connection is gone (or must go, by the fault): no answer can be sent.
    bool broken() const { return broken_; }
    std::uint64_t received() const { return received_; }

private:
    const httplib::ContentReader* reader_;
    std::optional<std::uint64_t> cut_after_;
    bool started_ = false;
    bool broken_ = false;
    bool whole_ = false;
    std::uint64_t received_ = 0;
};

}  // namespace carrowen::fakes
