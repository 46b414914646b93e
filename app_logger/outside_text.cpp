#include "app_logger/outside_text.h"

#include <cstdio>

#include "app_logger/internal/utf8.h"

namespace carrowen::app_logger {
namespace {

std::string byte_text(unsigned char value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(value));
    return buffer;
}

std::string point_text(unsigned point) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\\u{%04X}", point);
    return buffer;
}

// The code point of a well-formed sequence of `length` bytes at `pos`.
unsigned code_point(std::string_view text, std::size_t pos, std::size_t length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    if (length == 1) return byte(0);
    unsigned value = byte(0) & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (byte(i) & 0x3Fu);
    return value;
}

bool is_hidden(unsigned point) {
    return point < 0x20 || point == 0x7F || (point >= 0x80 && point <= 0x9F) || point == 0x2028 ||
           point == 0x2029;
}

// Escapes up to `max_bytes` of `text` into `out` and gives how many bytes it took; bare
// JSON text leaves quotes and backslashes as they are (its strings are escaped already).
std::size_t escape_into(std::string& out, std::string_view text, std::size_t max_bytes, bool quote_marks) {
    const std::size_t shown = std::min(text.size(), max_bytes);
    std::size_t pos = 0;
    while (pos < shown) {
        const std::size_t length = internal::utf8_char_length(text, pos);
        if (length == 0) {
            out += byte_text(static_cast<unsigned char>(text[pos]));
            ++pos;
            continue;
        }
        if (pos + length > shown) break;  // never cut a character in half
        const unsigned point = code_point(text, pos, length);
        if (point == '\n') {
            out += "\\n";
        } else if (point == '\r') {
            out += "\\r";
        } else if (point == '\t') {
            out += "\\t";
        } else if (quote_marks && (point == '"' || point == '\\')) {
            out += '\\';
            out += static_cast<char>(point);
        } else if (is_hidden(point)) {
            out += point_text(point);
        } else {
            out.append(text.substr(pos, length));
        }
        pos += length;
    }
    return pos;
}

std::string cut_note(std::size_t left_out) {
    return left_out == 0 ? std::string() : "...(" + std::to_string(left_out) + " more bytes)";
}

}  // namespace

std::string outside_text(std::string_view text, std::size_t max_bytes) {
    std::string out = "\"";
    const std::size_t taken = escape_into(out, text, max_bytes, true);
    // The cut note goes after the closing quote, so it cannot be mistaken for the text.
    return out + "\"" + cut_note(text.size() - taken);
}

std::string outside_value(const nlohmann::json& value, std::size_t max_bytes) {
    if (value.is_string()) return outside_text(value.get_ref<const std::string&>(), max_bytes);
    const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string out;
    const std::size_t taken = escape_into(out, text, max_bytes, false);
    return out + cut_note(text.size() - taken);
}

}  // namespace carrowen::app_logger
