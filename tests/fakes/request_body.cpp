/*
 * Passes a request body from httplib's reader to a sink, once, and remembers how that ended.
 * read() does the work and sets the flags; read_all() and drain() are built on it, and the
 * server's later choices rest on whole_ and broken_.
 */
#include "tests/fakes/request_body.h"

#include <algorithm>

#include "tests/fakes/drive_error.h"

namespace carrowen::fakes {

RequestBody::RequestBody(const httplib::ContentReader* reader, std::optional<std::uint64_t> cut_after)
    : reader_(reader), cut_after_(cut_after) {}

// The reader can be consumed once, so a second call feeds nothing and only reports whether the
// connection still stands.
bool RequestBody::read(const std::function<bool(std::string_view)>& sink) {
    if (started_) return !broken_;
    started_ = true;
    if (!reader_) {
        broken_ = cut_after_.has_value();
        whole_ = true;
        return !broken_;
    }
    bool refused = false;
    const bool whole = (*reader_)([&](const char* data, size_t length) {
        std::string_view piece(data, length);
        // With a cut at 5 and a first piece of 8 bytes, the sink gets 5 and the reader is then
        // stopped.
        if (cut_after_) piece = piece.substr(0, static_cast<size_t>(std::min<std::uint64_t>(length, *cut_after_ - received_)));
        received_ += piece.size();
        if (!piece.empty() && !sink(piece)) {
            refused = true;
            return false;
        }
        return !(cut_after_ && received_ >= *cut_after_);
    });
    // The fault drops the connection even when the whole body fitted before its cut.
    broken_ = (!whole && !refused) || cut_after_.has_value();
    whole_ = whole;
    return whole && !broken_;
}

// A broken connection does not throw: the part that arrived is returned, and broken() tells.
std::string RequestBody::read_all(std::size_t limit) {
    std::string body;
    bool too_long = false;
    read([&](std::string_view piece) {
        if (body.size() + piece.size() > limit) {
            too_long = true;
            return false;
        }
        body.append(piece);
        return true;
    });
    // Thrown after read() has returned, so the exception does not pass through httplib's reader.
    if (too_long) {
        throw DriveApiError(413, "uploadTooLarge", "The request is too large.");
    }
    return body;
}

bool RequestBody::drain() {
    if (!started_) read([](std::string_view) { return true; });
    return whole_ && !broken_;
}

}  // namespace carrowen::fakes
