#pragma once
// Local names for Drive names: safe as one path segment on every system, and unique
// within one download.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace carrowen::download {

// Longest segment sanitize() gives, in bytes: below the 255 every system allows, leaving
// room for " (n)" and ".part".
inline constexpr std::size_t MAX_SEGMENT_BYTES = 200;

// One safe path segment: no separators, wildcards, quotes or control characters, no
// trailing dots or spaces, no reserved device name, at most MAX_SEGMENT_BYTES bytes.
std::string sanitize(std::string_view name);

enum class CaseRule { Windows, Exact };
// This system's rule: Windows compares paths without case, others exactly.
CaseRule system_case_rule();

// How two planned paths are compared: lower-cased with backslashes on Windows.
std::string comparison_form(const std::string& utf8_path, CaseRule rule);

// `path` when no path of the plan has its comparison form yet, else "<stem> (n)<ext>"
// with the first free n; the result is added to `planned`.
std::filesystem::path unique_path(const std::filesystem::path& path, std::set<std::string>& planned,
                                  CaseRule rule = system_case_rule());

}  // namespace carrowen::download
