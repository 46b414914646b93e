/*
 * Decodes UTF-8 by hand and reports malformed bytes as a length of zero instead of failing. The
 * forward decoder is the single judge of what is well formed; the backward search, the counter and
 * the sanitizer all rely on it. The last two step over a bad byte one at a time, so they always
 * reach the end.
 */
#include "app_logger/internal/utf8.h"

namespace carrowen::app_logger::internal {
namespace {

unsigned byte_at(std::string_view text, size_t pos) {
    return static_cast<unsigned char>(text[pos]);
}

bool is_continuation(unsigned byte) { return (byte & 0xC0U) == 0x80U; }

}  // namespace

size_t utf8_char_length(std::string_view text, size_t pos) {
    if (pos >= text.size()) return 0;
    const unsigned lead = byte_at(text, pos);
    if (lead < 0x80U) return 1;
    size_t length = 0;
    unsigned code = 0;
    // 0xC0 and 0xC1 could only begin overlong forms, and bytes from 0xF5 up only values beyond
    // Unicode, so both fall through to 0 along with stray continuation bytes.
    if (lead >= 0xC2U && lead <= 0xDFU) {
        length = 2;
        code = lead & 0x1FU;
    } else if (lead >= 0xE0U && lead <= 0xEFU) {
        length = 3;
        code = lead & 0x0FU;
    } else if (lead >= 0xF0U && lead <= 0xF4U) {
        length = 4;
        code = lead & 0x07U;
    } else {
        return 0;
    }
    if (pos + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned next = byte_at(text, pos + i);
        if (!is_continuation(next)) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code = (code << 6U) | (next & 0x3FU);
    }
    // Overlong forms, surrogates and values above U+10FFFF are not characters.
    if ((length == 3 && code < 0x800U) || (length == 4 && code < 0x10000U)) return 0;
    if ((code >= 0xD800U && code <= 0xDFFFU) || code > 0x10FFFFU) return 0;
    return length;
}

size_t utf8_char_start_before(std::string_view text, size_t pos) {
    if (pos == 0 || pos > text.size()) return pos;
    size_t start = pos - 1;
    while (start > 0 && pos - start < 4 && is_continuation(byte_at(text, start))) --start;
    // The walk back covers at most four bytes. The length must reach exactly to `pos`: for E2 82
    // AC 80 and pos 4 the character found is three bytes long, not four, so `pos` is returned.
    return utf8_char_length(text, start) == pos - start ? start : pos;
}

size_t utf8_length(std::string_view text) {
    size_t count = 0;
    for (size_t pos = 0; pos < text.size(); ++count) {
        const size_t length = utf8_char_length(text, pos);
        pos += length == 0 ? 1 : length;
    }
    return count;
}

std::string utf8_sanitized(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const size_t length = utf8_char_length(text, pos);
        if (length == 0) {
            // One replacement per bad byte, so a cut-off E2 82 yields two, and the output can be
            // longer than the input.
            out += "\xEF\xBF\xBD";
            ++pos;
        } else {
            out.append(text.substr(pos, length));
            pos += length;
        }
    }
    return out;
}

}  // namespace carrowen::app_logger::internal
