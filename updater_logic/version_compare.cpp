/*
 * Orders two version texts by splitting them into numeric parts and comparing these from left to
 * right. Numbers are never converted to an integer type, so long ones cannot overflow.
 */
#include "updater_logic/version_compare.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace carrowen::updater_logic {
namespace {

// Whole numbers of any length compare by value: leading zeros dropped, then by length.
using Part = std::string_view;

// The parts are views into `text`, which must outlive them. An empty part or a non-digit gives
// nullopt, as in "", "1..2", "1.2." or "v1.2".
std::optional<std::vector<Part>> version_tuple(std::string_view text) {
    std::vector<Part> parts;
    std::size_t start = 0;
    while (true) {
        const auto dot = text.find('.', start);
        Part part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        while (part.size() > 1 && part.front() == '0') part.remove_prefix(1);
        parts.push_back(part);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    while (parts.size() < 4) parts.emplace_back("0");
    return parts;
}

int sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// Needs parts without leading zeros: then the longer number is the larger ("10" over "9"), and at
// equal length text order is numeric order.
int compare_parts(Part a, Part b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return sign(a.compare(b));
}

}  // namespace

int compare_versions(std::string_view version1, std::string_view version2) {
    const auto a = version_tuple(version1);
    const auto b = version_tuple(version2);
    // One unreadable version is enough to compare both as text, so "1.10-beta" sorts before "1.9".
    if (!a || !b) return sign(version1.compare(version2));
    const std::size_t shared = std::min(a->size(), b->size());
    for (std::size_t i = 0; i < shared; ++i) {
        if (const int order = compare_parts((*a)[i], (*b)[i]); order != 0) return order;
    }
    if (a->size() == b->size()) return 0;
    return a->size() < b->size() ? -1 : 1;
}

}  // namespace carrowen::updater_logic
