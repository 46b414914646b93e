#pragma once
// Numbered copy names for a file whose name is taken on Drive by different content.

#include <string>
#include <string_view>
#include <utility>

namespace carrowen::upload {

inline constexpr int MAX_COPY_NUMBER = 99'999;

// (stem, extension): the extension runs from the last dot on, but dots at the very start
// never begin one (".profile" has none; "archive.tar.gz" gives ".gz").
std::pair<std::string, std::string> split_extension(std::string_view name);

// "<stem>-<n><extension>": report.pdf, 1 -> report-1.pdf.
std::string copy_name(std::string_view name, int n);

}  // namespace carrowen::upload
