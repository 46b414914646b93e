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

// Windows: lower-cased, slashes as backslashes. Folded: lower-cased. Exact: unchanged.
enum class CaseRule { Windows, Folded, Exact };
// This system's rule: without case everywhere, since the destination's file system decides
// and macOS disks, USB sticks and many network shares ignore case on any system; two Drive
// names that differ only in case must not land on one file there.
CaseRule system_case_rule();

// How two planned paths are compared under `rule`.
std::string comparison_form(const std::string& utf8_path, CaseRule rule);

// `path` when no path of the plan has its comparison form yet, else "<stem> (n)<ext>"
// with the first free n; the result is added to `planned`.
std::filesystem::path unique_path(const std::filesystem::path& path, std::set<std::string>& planned,
                                  CaseRule rule = system_case_rule());

}  // namespace carrowen::download
