#pragma once
// The bytes files.export answers: a small real file of the asked type (docx/xlsx/pptx as
// valid ZIP packages, PNG, PDF, text formats) standing in for the converted document.

#include <cstdint>
#include <string>

namespace carrowen::fakes {

// Padded (within the format) to `at_least` bytes when that is more than it needs.
std::string export_content(const std::string& target_mime, const std::string& title, std::uint64_t at_least = 0);

}  // namespace carrowen::fakes
