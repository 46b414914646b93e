/*
 * Tells whether the character before or at a byte position is a word character. The UTF-8 helpers
 * find the bounds of the character, then ASCII is decided by ranges and the rest by a PCRE2
 * pattern. The edges of the text and malformed bytes count as no word character.
 */
#include "app_logger/internal/word_chars.h"

#include "app_logger/internal/pattern.h"
#include "app_logger/internal/utf8.h"

namespace carrowen::app_logger::internal {
namespace {

bool is_word_char(std::string_view character) {
    // One byte means ASCII here, because both callers pass only well-formed characters.
    if (character.size() == 1) {
        const char c = character[0];
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '_';
    }
    // Non-ASCII neighbours are rare enough to ask PCRE2's Unicode tables directly.
    static const Pattern word(R"(\w\z)");
    return word.find(character, 0, true).has_value();
}

}  // namespace

bool word_char_before(std::string_view text, size_t pos) {
    const size_t start = utf8_char_start_before(text, pos);
    // An equal start means no character was found, as at position 0.
    return start < pos && is_word_char(text.substr(start, pos - start));
}

bool word_char_at(std::string_view text, size_t pos) {
    const size_t length = utf8_char_length(text, pos);
    return length > 0 && is_word_char(text.substr(pos, length));
}

}  // namespace carrowen::app_logger::internal
