/*
 * Finds which of a fixed list of values occur in a text, in one walk over its bytes. The first
 * three bytes of a value form a key that sets a bit in a filter and selects a candidate list. At
 * each position the scan asks the filter, then the map, and compares whole values only when both
 * agree.
 */
#include "app_logger/internal/registry.h"

#include <algorithm>
#include <cstring>

namespace carrowen::app_logger::internal {
namespace {

// Packs three bytes with the first one lowest: "abc" becomes 0x636261. The casts to unsigned char
// keep bytes from 0x80 up from being sign-extended.
uint32_t key_at(const char* p) {
    return static_cast<uint32_t>(static_cast<unsigned char>(p[0])) |
           (static_cast<uint32_t>(static_cast<unsigned char>(p[1])) << 8U) |
           (static_cast<uint32_t>(static_cast<unsigned char>(p[2])) << 16U);
}

// The product wraps at 32 bits and its upper 16 are kept, giving 0 to 65535, exactly the range of
// FILTER_BITS.
uint32_t filter_bit(uint32_t key) { return (key * 2654435761U) >> 16U; }

}  // namespace

ScreeningIndex::ScreeningIndex(const std::vector<std::shared_ptr<const SensitiveEntry>>& entries)
    : filter_(FILTER_BITS / 64, 0) {
    values_.reserve(entries.size());
    for (uint32_t i = 0; i < entries.size(); ++i) {
        const std::string& value = entries[i]->value;
        // A view, not a copy: the entries must outlive the index.
        values_.emplace_back(value);
        if (value.size() < 3) continue;  // never registered; kept only to keep indexes aligned
        const uint32_t key = key_at(value.data());
        const uint32_t bit = filter_bit(key);
        filter_[bit / 64] |= uint64_t{1} << (bit % 64);
        candidates_[key].push_back(i);
    }
}

// False is certain, true is only a hint, since different keys can share a bit; the map lookup
// settles it.
bool ScreeningIndex::may_start_at(uint32_t key) const {
    const uint32_t bit = filter_bit(key);
    return (filter_[bit / 64] >> (bit % 64)) & 1U;
}

std::vector<uint32_t> ScreeningIndex::present_in(std::string_view text) const {
    std::vector<uint32_t> found;
    if (candidates_.empty() || text.size() < 3) return found;
    std::vector<bool> seen;
    const char* data = text.data();
    for (size_t pos = 0; pos + 3 <= text.size(); ++pos) {
        const uint32_t key = key_at(data + pos);
        if (!may_start_at(key)) continue;
        const auto it = candidates_.find(key);
        if (it == candidates_.end()) continue;
        for (const uint32_t i : it->second) {
            const std::string_view value = values_[i];
            // Checked before memcmp, which would otherwise read past the end of the text.
            if (value.size() > text.size() - pos) continue;
            if (std::memcmp(data + pos, value.data(), value.size()) != 0) continue;
            // Allocated at the first hit, so a text without any value costs no allocation.
            if (seen.empty()) seen.resize(values_.size());
            if (!seen[i]) {
                seen[i] = true;
                found.push_back(i);
            }
        }
    }
    // Hits come in text order: for values "bcd" and "abc", the text "abcd" finds index 1 before
    // index 0.
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace carrowen::app_logger::internal
