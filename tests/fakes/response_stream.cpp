/*
 * Feeds httplib a response body piece by piece from a BodySource, a function that copies bytes
 * from a given offset. send_stream() installs a provider that httplib calls with a growing offset
 * after the handler has set up the response. Pauses, cuts and early stops are therefore decided on
 * each call, and whatever the provider needs is held by its closure.
 */
#include "tests/fakes/response_stream.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <vector>

#include "base/clock.h"
#include "tests/fakes/connection_server.h"

namespace carrowen::fakes {
namespace {

constexpr std::size_t PIECE = 256 * 1024;

}  // namespace

BodySource file_source(const std::filesystem::path& path, std::uint64_t first_byte) {
    // std::function needs a copyable closure and a stream cannot be copied, hence the shared
    // pointer.
    auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
    return [file, first_byte](std::uint64_t offset, char* buffer, std::size_t capacity) -> std::size_t {
        if (!*file) return 0;
        file->seekg(static_cast<std::streamoff>(first_byte + offset));
        file->read(buffer, static_cast<std::streamsize>(capacity));
        const auto got = static_cast<std::size_t>(file->gcount());
        // A read that hits the end of the file sets the fail bit; left there, the next call would
        // return 0.
        file->clear();
        return got;
    };
}

BodySource string_source(std::string bytes) {
    auto owned = std::make_shared<const std::string>(std::move(bytes));
    return [owned](std::uint64_t offset, char* buffer, std::size_t capacity) -> std::size_t {
        if (offset >= owned->size()) return 0;
        const std::size_t count = std::min<std::size_t>(capacity, owned->size() - static_cast<std::size_t>(offset));
        std::copy_n(owned->data() + offset, count, buffer);
        return count;
    };
}

void send_stream(httplib::Response& res, std::uint64_t length, const std::string& content_type, BodySource source,
                 const ResponseShaping& shaping) {
    // An empty body has nothing to shape, so delays and cuts do not apply.
    if (length == 0) {
        res.set_content("", content_type);
        res.set_header("Content-Length", "0");
        return;
    }
    // Only a delayed body uses piece_bytes, raised to at least 1 so that each call can make
    // progress.
    const std::size_t piece = shaping.delay_seconds > 0 ? std::max<std::size_t>(1, shaping.piece_bytes) : PIECE;
    auto buffer = std::make_shared<std::vector<char>>(piece);
    res.set_content_provider(
        static_cast<std::size_t>(length), content_type,
        [source = std::move(source), shaping, buffer](std::size_t offset, std::size_t wanted, httplib::DataSink& sink) {
            std::size_t capacity = std::min(wanted, buffer->size());
            if (shaping.cut_after) {
                // With a cut at 50,000 in a body of 200,000, the first call is capped to 50,000
                // bytes and the second, at offset 50,000, drops the connection.
                if (offset >= *shaping.cut_after) {
                    ConnectionServer::cut_current_connection();
                    return false;
                }
                capacity = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, *shaping.cut_after - offset));
            }
            const std::size_t got = source(offset, buffer->data(), capacity);
            // Returning false ends the response short of its Content-Length.
            if (got == 0 || !sink.write(buffer->data(), got)) return false;
            if (shaping.delay_seconds > 0) clock::sleep_for(shaping.delay_seconds, shaping.stopping);
            return !(shaping.stopping && shaping.stopping());
        });
}

}  // namespace carrowen::fakes
