#include "core/transfer/response_summary.h"

#include <array>
#include <optional>
#include <string_view>

namespace carrowen::core {
namespace {

constexpr std::array<const char*, 3> SUMMARY_HEADERS = {"X-GUploader-UploadID", "X-Goog-Request-Id",
                                                        "Retry-After"};

// Length of the well-formed UTF-8 sequence starting at `text[at]`, or 0 when it is not
// one (stray continuation byte, overlong form, surrogate, above U+10FFFF, cut short).
std::size_t sequence_length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    }
    return length;
}

// The first `max_chars` code points of `body` with line feeds turned into spaces, or
// nothing when the body is not valid UTF-8 as a whole.
std::string body_text(std::string_view body, std::size_t max_chars) {
    std::size_t cut = body.size();
    std::size_t chars = 0;
    for (std::size_t at = 0; at < body.size();) {
        const std::size_t length = sequence_length(body, at);
        if (length == 0) return {};
        if (chars == max_chars && cut == body.size()) cut = at;
        ++chars;
        at += length;
    }
    std::string text(body.substr(0, cut));
    for (char& c : text) {
        if (c == '\n') c = ' ';
    }
    return text;
}

std::string with_body(std::string line, std::string_view body, std::size_t body_chars) {
    const std::string text = body_text(body, body_chars);
    if (!text.empty()) line.append(" body: ").append(text);
    return line;
}

}  // namespace

std::string response_summary(const http::HttpResponse* response, std::size_t body_chars) {
    if (response == nullptr) return "no response";
    std::string line = "HTTP " + std::to_string(response->status);
    for (const char* name : SUMMARY_HEADERS) {
        if (const auto value = response->header(name)) line.append(" ").append(name).append("=").append(*value);
    }
    return with_body(std::move(line), response->body, body_chars);
}

std::string error_summary(const drive::DriveHttpError& error, std::size_t body_chars) {
    std::string line = "HTTP " + std::to_string(error.status());
    if (error.retry_after()) line.append(" Retry-After=").append(*error.retry_after());
    return with_body(std::move(line), error.body(), body_chars);
}

}  // namespace carrowen::core
