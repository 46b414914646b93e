#pragma once
// Unicode word characters (letters, digits, underscore) next to a position in UTF-8 text.

#include <cstddef>
#include <string_view>

namespace carrowen::app_logger::internal {

bool word_char_before(std::string_view text, size_t pos);
bool word_char_at(std::string_view text, size_t pos);

}  // namespace carrowen::app_logger::internal
