#pragma once
// Answer bodies sent piece by piece from a source (a file on disk, a string), optionally
// shaped the way a bad network shapes them: dribbled with pauses, or cut after some
// bytes with the connection dropped.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <httplib.h>

namespace carrowen::fakes {

struct ResponseShaping {
    std::optional<std::uint64_t> cut_after{};  // body bytes sent before the connection drops
    double delay_seconds = 0;                  // clock time between pieces
    std::size_t piece_bytes = 16 * 1024;
    std::function<bool()> stopping{};          // ends a slow answer early when the server stops

    bool active() const { return cut_after.has_value() || delay_seconds > 0; }
};

// Copies up to `capacity` bytes of the body, starting `offset` bytes into it, to `buffer`
// and returns how many (0 when it cannot).
using BodySource = std::function<std::size_t(std::uint64_t offset, char* buffer, std::size_t capacity)>;

BodySource file_source(const std::filesystem::path& path, std::uint64_t first_byte);
BodySource string_source(std::string bytes);

// Sets `res` to send `length` bytes from `source` with Content-Length.
void send_stream(httplib::Response& res, std::uint64_t length, const std::string& content_type, BodySource source,
                 const ResponseShaping& shaping);

}  // namespace carrowen::fakes
